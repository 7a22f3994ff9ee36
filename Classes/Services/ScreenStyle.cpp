#include "Classes/Services/ScreenStyle.h"

#include <QtGui/QPalette>
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

namespace ScreenStyle {

namespace {

// Light text on a dark ground, for every colour group; disabled texts stay readable but dimmed.
QPalette darkPalette(const QColor& background) {
    QPalette palette;
    const QColor text(Qt::white);
    const QColor button(0x3a, 0x3a, 0x3a);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor shown = disabled ? QColor(0x9a, 0x9a, 0x9a) : text;
        palette.setColor(group, QPalette::Window, background);
        palette.setColor(group, QPalette::WindowText, shown);
        palette.setColor(group, QPalette::Base, background);
        palette.setColor(group, QPalette::AlternateBase, background.lighter(130));
        palette.setColor(group, QPalette::Text, shown);
        palette.setColor(group, QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::ButtonText, shown);
        palette.setColor(group, QPalette::BrightText, text);
        palette.setColor(group, QPalette::Highlight, QColor(0x3a, 0x6f, 0xb0));
        palette.setColor(group, QPalette::HighlightedText, text);
        palette.setColor(group, QPalette::Light, button.lighter(150));
        palette.setColor(group, QPalette::Midlight, button.lighter(125));
        palette.setColor(group, QPalette::Mid, button.darker(125));
        palette.setColor(group, QPalette::Dark, button.darker(150));
        palette.setColor(group, QPalette::Shadow, Qt::black);
        palette.setColor(group, QPalette::ToolTipBase, button);
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::Link, QColor(0x9f, 0xc3, 0xf0));
    }
    return palette;
}

} // namespace

QColor screenBackground() { return QColor(0x14, 0x14, 0x14); }

void makeDarkScreen(QWidget* screen, const QColor& background) {
    screen->setPalette(darkPalette(background));
    screen->setAutoFillBackground(true);
    // A style sheet's background of the screen's own name is painted too.
    screen->setAttribute(Qt::WA_StyledBackground, true);
}

QString checkBoxStyleSheet() {
    return QStringLiteral(
        "QCheckBox::indicator { width: 18px; height: 18px; border: 2px solid #9a9a9a; border-radius: 4px; "
        "background: #1b1b1b; }"
        "QCheckBox::indicator:checked { border-color: #5f93d6; background: #3a6fb0; "
        "image: url(:/Images/CheckBoxTick.png); }"
        "QCheckBox::indicator:disabled { border-color: #555555; }");
}

void styleCheckBoxes(QWidget* screen) {
    for (QCheckBox* box : screen->findChildren<QCheckBox*>()) {
        box->setStyleSheet(box->styleSheet() + checkBoxStyleSheet());
    }
}

namespace {

// The label over a list's empty area (a child of the list's viewport); it follows the list's
// rows and the viewport's size. It reaches the list only when asked to follow it, never from
// the events of a list that is going.
class EmptyListText : public QLabel {
public:
    explicit EmptyListText(QAbstractItemView* list) : QLabel(list->viewport()) {
        setObjectName(QStringLiteral("emptyListText"));
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        setStyleSheet(QStringLiteral("color: #b0b0b0; background: transparent; padding: 24px 16px;"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        list->viewport()->installEventFilter(this);
    }

    void follow(QAbstractItemView* list) {
        QAbstractItemModel* model = list->model();
        root = list->rootIndex();
        if (model != following) {
            if (following) {
                following->disconnect(this);
            }
            following = model;
            if (model) {
                connect(model, &QAbstractItemModel::rowsInserted, this, &EmptyListText::refresh);
                connect(model, &QAbstractItemModel::rowsRemoved, this, &EmptyListText::refresh);
                connect(model, &QAbstractItemModel::modelReset, this, &EmptyListText::refresh);
            }
        }
        refresh();
    }

    void refresh() {
        setGeometry(parentWidget()->rect());
        setVisible(!text().isEmpty() && following && following->rowCount(root) == 0);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        }
        return QLabel::eventFilter(watched, event);
    }

private:
    QPointer<QAbstractItemModel> following;
    QPersistentModelIndex root;
};

} // namespace

void showTextWhenEmpty(QAbstractItemView* list, const QString& text) {
    auto* shown = list->viewport()->findChild<EmptyListText*>(QStringLiteral("emptyListText"), Qt::FindDirectChildrenOnly);
    if (shown == nullptr) {
        shown = new EmptyListText(list);
    }
    shown->setText(text);
    shown->follow(list);
}

QString dialogStyleSheet() {
    return QStringLiteral("QDialog { background-color: #262a30; }"
                          "QLabel { color: #ffffff; background: transparent; }"
                          "QPushButton { color: #ffffff; background-color: #3a6fb0; border: 1px solid #2c5890; "
                          "border-radius: 6px; padding: 6px 12px; }"
                          "QPushButton:pressed { background-color: #2c5890; }"
                          "QPushButton:focus { border: 1px solid #9fc3f0; }"
                          "QLineEdit { color: #000000; background: #ffffff; border: 1px solid #888888; "
                          "border-radius: 4px; padding: 4px; }") +
           checkBoxStyleSheet();
}

void makeDarkDialog(QWidget* dialog) {
    dialog->setPalette(darkPalette(QColor(0x26, 0x2a, 0x30)));
    dialog->setStyleSheet(dialogStyleSheet());
}

} // namespace ScreenStyle
