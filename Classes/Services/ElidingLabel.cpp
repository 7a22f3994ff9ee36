#include "Classes/Services/ElidingLabel.h"

#include <QtGui/QPainter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

QString ElidingLabel::shownText() const {
    if (wordWrap()) {
        return text();
    }
    const int margin = this->margin();
    const int room = contentsRect().adjusted(margin, margin, -margin, -margin).width();
    return fontMetrics().elidedText(text(), Qt::ElideRight, room);
}

QSize ElidingLabel::minimumSizeHint() const {
    if (wordWrap()) {
        return QLabel::minimumSizeHint();
    }
    const QSize whole = QLabel::minimumSizeHint();
    return {std::min(whole.width(), fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) * 3), whole.height()};
}

void ElidingLabel::paintEvent(QPaintEvent* event) {
    const QString shown = shownText();
    if (wordWrap() || shown == text() || !pixmap().isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    const int margin = this->margin();
    style()->drawItemText(&painter, contentsRect().adjusted(margin, margin, -margin, -margin),
                          static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment())), option.palette,
                          isEnabled(), shown, foregroundRole());
}
