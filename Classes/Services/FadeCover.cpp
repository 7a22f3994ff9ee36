#include "Classes/Services/FadeCover.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>

namespace {
const QString coverName = QStringLiteral("fadeCover");
}

FadeCover::FadeCover(QWidget* view) : QWidget(view) {
    setObjectName(coverName);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(view->rect());
    view->installEventFilter(this);
}

FadeCover* FadeCover::coverOf(const QWidget* view) {
    return view->findChild<FadeCover*>(coverName, Qt::FindDirectChildrenOnly);
}

void FadeCover::setAlpha(QWidget* view, double alpha) {
    alpha = std::clamp(alpha, 0.0, 1.0);
    FadeCover* cover = coverOf(view);
    if (alpha >= 1.0) {
        delete cover;
        return;
    }
    if (cover == nullptr) {
        cover = new FadeCover(view);
    }
    cover->viewAlpha = alpha;
    cover->setGeometry(view->rect());
    cover->show();
    cover->raise();
    cover->update();
}

double FadeCover::alpha(const QWidget* view) {
    const FadeCover* cover = coverOf(view);
    return cover != nullptr ? cover->viewAlpha : 1.0;
}

void FadeCover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, int(255.0 * (1.0 - viewAlpha) + 0.5)));
}

bool FadeCover::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent()) {
        if (event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        } else if (event->type() == QEvent::ChildAdded) {
            // Stays on top of views added later.
            raise();
        }
    }
    return QWidget::eventFilter(watched, event);
}
