#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QPixmap>
#include <QtWidgets/QStyledItemDelegate>

class QListWidget;
class QListWidgetItem;

// The rows of the friends screens' lists: an optional image, the title in bold, an optional
// subtitle in italics below it (or, in the detail layout, on the right), a badge with a number
// and an accessory image at the right edge. A list gets the look with SocialTableCell::style.
namespace SocialTableCell {

enum Role {
    SubtitleRole = Qt::UserRole + 100,
    // An integer; 0 or less shows no badge.
    BadgeRole,
    BadgeColorRole,
    // A QPixmap shown at the right edge; none when null.
    AccessoryRole,
    // The subtitle goes to the right of the title instead of below it.
    DetailOnRightRole,
    // The name the row stands for (a user name), where it differs from the title.
    NameRole,
    TitleColorRole,
};

// Gives the list the rows' painter, the table colours (background, separator) and no
// selection highlight.
void style(QListWidget* list, const QColor& background, const QColor& separator);
// A new row with the title (and the optional subtitle).
QListWidgetItem* makeRow(const QString& title, const QString& subtitle = QString());
void setAccessory(QListWidgetItem* row, const QString& imageName);
void setImage(QListWidgetItem* row, const QString& imageName);
// The image of the app's resources by file name.
QPixmap image(const QString& imageName);
// The names of the rows of a list, in order (the name role, else the title).
QStringList rowNames(const QListWidget* list);

class Painter : public QStyledItemDelegate {
public:
    Painter(QColor separator, QObject* parent) : QStyledItemDelegate(parent), separator(separator) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QColor separator;
};

} // namespace SocialTableCell
