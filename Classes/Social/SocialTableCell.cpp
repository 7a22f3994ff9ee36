#include "Classes/Social/SocialTableCell.h"

#include "Classes/Services/Colors.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>

namespace SocialTableCell {

namespace {
constexpr int rowHeight = 48;
constexpr int margin = 10;
} // namespace

void style(QListWidget* list, const QColor& background, const QColor& separator) {
    list->setItemDelegate(new Painter(separator, list));
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette palette = list->palette();
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::Window, background);
    list->setPalette(palette);
    list->viewport()->setAutoFillBackground(background.alpha() > 0);
    list->setAutoFillBackground(background.alpha() > 0);
}

QListWidgetItem* makeRow(const QString& title, const QString& subtitle) {
    auto* row = new QListWidgetItem(title);
    row->setData(SubtitleRole, subtitle);
    row->setData(NameRole, title);
    return row;
}

QPixmap image(const QString& imageName) { return QPixmap(QStringLiteral(":/Images/") + imageName); }

void setAccessory(QListWidgetItem* row, const QString& imageName) {
    row->setData(AccessoryRole, imageName.isEmpty() ? QVariant() : QVariant(image(imageName)));
}

void setImage(QListWidgetItem* row, const QString& imageName) { row->setIcon(QIcon(image(imageName))); }

QStringList rowNames(const QListWidget* list) {
    QStringList names;
    for (int index = 0; index < list->count(); ++index) {
        names << list->item(index)->data(NameRole).toString();
    }
    return names;
}

QSize Painter::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    (void)index;
    return QSize(option.rect.width(), rowHeight);
}

void Painter::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QRect area = option.rect.adjusted(margin, 0, -margin, 0);

    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    if (!icon.isNull()) {
        const QRect iconRect(area.left(), area.center().y() - 12, 24, 24);
        icon.paint(painter, iconRect);
        area.setLeft(iconRect.right() + margin);
    }

    const QVariant accessory = index.data(AccessoryRole);
    if (accessory.isValid()) {
        const QPixmap picture = accessory.value<QPixmap>();
        const QRect at(area.right() - picture.width(), area.center().y() - picture.height() / 2, picture.width(),
                       picture.height());
        painter->drawPixmap(at, picture);
        area.setRight(at.left() - margin);
    }

    const int badge = index.data(BadgeRole).toInt();
    if (badge > 0) {
        QFont font = QApplication::font();
        font.setBold(true);
        painter->setFont(font);
        const QString number = QString::number(badge);
        const int width = std::max(26, painter->fontMetrics().horizontalAdvance(number) + 14);
        const QRect badgeRect(area.right() - width, area.center().y() - 10, width, 20);
        QColor colour = index.data(BadgeColorRole).value<QColor>();
        if (!colour.isValid()) {
            colour = QColor::fromRgbF(0.783f, 0.783f, 0.783f, 1.0f);
        }
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawRoundedRect(badgeRect, 10, 10);
        painter->setPen(Qt::black);
        painter->drawText(badgeRect, Qt::AlignCenter, number);
        area.setRight(badgeRect.left() - margin);
    }

    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    QFont subtitleFont = QApplication::font();
    subtitleFont.setItalic(true);
    subtitleFont.setPointSizeF(subtitleFont.pointSizeF() * 0.85);
    const QString title = index.data(Qt::DisplayRole).toString();
    const QString subtitle = index.data(SubtitleRole).toString();
    const QVariant titleColour = index.data(TitleColorRole);
    painter->setPen(titleColour.isValid() ? titleColour.value<QColor>() : Colors::tablesText());
    painter->setFont(titleFont);
    if (subtitle.isEmpty()) {
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                          painter->fontMetrics().elidedText(title, Qt::ElideRight, area.width()));
    } else if (index.data(DetailOnRightRole).toBool()) {
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title);
        painter->setFont(subtitleFont);
        painter->setPen(Colors::tablesSubText());
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine, subtitle);
    } else {
        const QRect top(area.left(), area.top() + 4, area.width(), area.height() / 2 - 2);
        const QRect bottom(area.left(), area.center().y(), area.width(), area.height() / 2 - 4);
        painter->drawText(top, Qt::AlignBottom | Qt::AlignLeft | Qt::TextSingleLine, title);
        painter->setFont(subtitleFont);
        painter->setPen(Colors::tablesSubText());
        painter->drawText(bottom, Qt::AlignTop | Qt::AlignLeft | Qt::TextSingleLine, subtitle);
    }

    painter->setPen(separator);
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

} // namespace SocialTableCell
