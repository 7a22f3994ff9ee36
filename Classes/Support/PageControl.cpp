#include "Classes/Support/PageControl.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <algorithm>

namespace {
constexpr int dotSize = 7;
constexpr int dotSpacing = 16;
} // namespace

PageControl::PageControl(QWidget* parent) : QWidget(parent) {}

void PageControl::setNumberOfPages(int value) {
    pages = std::max(0, value);
    current = std::clamp(current, 0, std::max(0, pages - 1));
    updateGeometry();
    update();
}

void PageControl::setCurrentPage(int value) {
    current = std::clamp(value, 0, std::max(0, pages - 1));
    update();
}

QRect PageControl::dotRect(int page) const {
    const int rowWidth = pages * dotSpacing;
    const int x = (width() - rowWidth) / 2 + page * dotSpacing + (dotSpacing - dotSize) / 2;
    return QRect(x, (height() - dotSize) / 2, dotSize, dotSize);
}

QSize PageControl::sizeHint() const { return QSize(std::max(1, pages) * dotSpacing, 20); }

void PageControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int page = 0; page < pages; ++page) {
        painter.setBrush(page == current ? QColor(Qt::white) : QColor(255, 255, 255, 80));
        painter.drawEllipse(dotRect(page));
    }
}

void PageControl::mouseReleaseEvent(QMouseEvent* event) {
    if (pages == 0) {
        return;
    }
    const int next = event->position().x() < dotRect(current).center().x() ? current - 1 : current + 1;
    if (next >= 0 && next < pages && next != current) {
        current = next;
        update();
        emit valueChanged(current);
    }
}
