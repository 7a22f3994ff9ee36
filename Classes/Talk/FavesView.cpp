#include "Classes/Talk/FavesView.h"

#include "Classes/Talk/CustomFontLCDDot.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QLabel>

namespace {
constexpr int boxWidth = 308;
constexpr int boxHeight = 174;
} // namespace

FavesView::FavesView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    const QPoint c = centre();
    backgroundValue = new QLabel(this);
    backgroundValue->setGeometry(c.x() - boxWidth / 2, c.y() - boxHeight / 2, boxWidth, boxHeight);
    const QPoint positions[] = {{c.x() - 165, c.y() - 49}, {c.x() + 65, c.y() - 49},
                            {c.x() - 165, c.y() + 35}, {c.x() + 65, c.y() + 35}};
    for (std::size_t slot = 0; slot < favesLabels.size(); ++slot) {
        auto* label = new CustomFontLCDDot(QRect(positions[slot], QSize(100, 14)), 14, this);
        label->initTextWithSizeColorBgColor(14, Qt::white, Qt::transparent);
        label->setGeometry(QRect(positions[slot], QSize(100, 14)));
        label->setCurText(QStringLiteral("username"));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        favesLabels[slot] = label;
    }
    backgroundValue->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QPoint FavesView::centre() const { return QPoint(width() / 2, height() / 2); }

void FavesView::setFavesMode(int mode) {
    if (mode == 0) {
        backgroundValue->setPixmap(QPixmap(QStringLiteral(":/Images/faves_amber.png")));
    } else if (mode == 1) {
        backgroundValue->setPixmap(QPixmap(QStringLiteral(":/Images/faves_grn.png")));
    }
}

void FavesView::setFaveTextText(int slot, const QString& text) {
    if (slot >= 0 && slot < int(favesLabels.size())) {
        favesLabels[std::size_t(slot)]->setCurText(text);
    }
}

void FavesView::mousePressEvent(QMouseEvent* event) {
    touchedFaveIndexValue = -1;
    const QPointF point = event->position();
    const QPoint c = centre();
    const double halfWidth = boxWidth / 2.0;
    const double halfHeight = boxHeight / 2.0;
    if (point.x() > c.x() - halfWidth && point.x() < c.x() + halfWidth && point.y() > c.y() - halfHeight &&
        point.y() < c.y() + halfHeight) {
        touchedFaveIndexValue = (point.x() >= c.x() ? 1 : 0) + (point.y() >= c.y() ? 2 : 0);
        if (delegateValue) {
            delegateValue->faveTouchDown(touchedFaveIndexValue);
        }
    }
    event->accept();
}

void FavesView::mouseReleaseEvent(QMouseEvent* event) {
    if (touchedFaveIndexValue != -1 && delegateValue) {
        delegateValue->faveTouchUp();
    }
    touchedFaveIndexValue = -1;
    event->accept();
}
