#include "Classes/Services/ModalPresentation.h"

#include <QtCore/QEvent>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace {

// Kept as a child of the presented screen: remembers the presenter and keeps the layer the
// presenter's size.
class PresentationLayer : public QObject {
    Q_OBJECT
public:
    PresentationLayer(QWidget* presenter, QWidget* screen)
        : QObject(screen), presenter(presenter), screen(screen) {
        presenter->installEventFilter(this);
    }

    QPointer<QWidget> presenter;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == presenter && event->type() == QEvent::Resize) {
            screen->setGeometry(presenter->rect());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* screen;
};

PresentationLayer* layerOf(const QWidget* screen) {
    return screen ? screen->findChild<PresentationLayer*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QPointer<QWidget>& theRootPresenter() {
    static QPointer<QWidget> presenter;
    return presenter;
}

} // namespace

namespace ModalPresentation {

void present(QWidget* presenter, QWidget* screen, bool) {
    if (!presenter || !screen) {
        return;
    }
    delete layerOf(screen);
    new PresentationLayer(presenter, screen);
    screen->setParent(presenter);
    screen->setAutoFillBackground(true);
    screen->setGeometry(presenter->rect());
    screen->raise();
    screen->show();
    screen->setFocus();
}

void dismiss(QWidget* screen, bool) {
    if (!screen) {
        return;
    }
    delete layerOf(screen);
    screen->hide();
    screen->deleteLater();
}

QWidget* presentingViewController(const QWidget* screen) {
    PresentationLayer* layer = layerOf(screen);
    return layer ? layer->presenter.data() : nullptr;
}

QWidget* presentedViewController(const QWidget* presenter) {
    if (!presenter) {
        return nullptr;
    }
    const QList<QWidget*> children = presenter->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        if (presentingViewController(*it) == presenter && !(*it)->isHidden()) {
            return *it;
        }
    }
    return nullptr;
}

void dismissAll(QWidget* presenter, bool animated) {
    // Each dismissal hides the screen, so the one presented before it comes next.
    while (QWidget* presented = presentedViewController(presenter)) {
        dismiss(presented, animated);
    }
}

QWidget* rootPresenter() {
    return theRootPresenter();
}

void setRootPresenter(QWidget* presenter) {
    theRootPresenter() = presenter;
}

} // namespace ModalPresentation

#include "ModalPresentation.moc"
