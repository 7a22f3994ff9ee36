#include "Classes/Services/MainThread.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

namespace MainThread {

namespace {

QObject* target(QObject* receiver) {
    QObject* object = receiver ? receiver : QCoreApplication::instance();
    Q_ASSERT_X(object, "MainThread", "no application object");
    Q_ASSERT_X(object->thread() == QCoreApplication::instance()->thread(), "MainThread",
               "the receiver must live on the main thread");
    return object;
}

} // namespace

bool isMainThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

void perform(std::function<void()> call, QObject* receiver) {
    QMetaObject::invokeMethod(target(receiver), std::move(call), Qt::QueuedConnection);
}

void performAndWait(std::function<void()> call, QObject* receiver) {
    QObject* object = target(receiver);
    if (isMainThread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(object, std::move(call), Qt::BlockingQueuedConnection);
}

} // namespace MainThread
