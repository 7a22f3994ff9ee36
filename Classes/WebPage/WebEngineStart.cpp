#include "Classes/WebPage/WebEngineStart.h"

#include "Classes/WebPage/WebViewController.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QOpenGLContext>

// Qt's own entry to the global context, which the web engine uses the same way.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace {

QOpenGLContext* ownContext = nullptr;

// With the QApplication, as Qt does with a global context of its own.
void deleteOwnContext() {
    if (qt_gl_global_share_context() == ownContext) {
        qt_gl_set_global_share_context(nullptr);
    }
    delete ownContext;
    ownContext = nullptr;
}

} // namespace

void WebEngineStart::beforeApplication() {
    WebViewController::registerSchemes();
    // Both Qt and the web engine make the global context while the QApplication is made unless
    // one is in place: this one is made with the first page.
    if (qt_gl_global_share_context() == nullptr) {
        ownContext = new QOpenGLContext;
        qt_gl_set_global_share_context(ownContext);
        qAddPostRoutine(deleteOwnContext);
    }
    // The web engine's pages share the window's drawing contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void WebEngineStart::beforeFirstPage() {
    QOpenGLContext* shared = qt_gl_global_share_context();
    if (shared == nullptr || shared->isValid()) {
        return;
    }
    shared->setScreen(QGuiApplication::primaryScreen());
    shared->create();
}
