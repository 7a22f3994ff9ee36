#include "Classes/Services/ActionSheet.h"

#include "Classes/Services/StringTable.h"

#include <QtCore/QEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

ActionSheet::ActionSheet(const QString& title, const QStringList& otherButtonTitles, const QString& cancelButtonTitle)
    : titleText(title) {
    setObjectName(QStringLiteral("ActionSheet"));
    setAttribute(Qt::WA_StyledBackground);
    // By class, not by name: the screens name their sheets.
    setStyleSheet(QStringLiteral("ActionSheet { background-color: rgba(0, 0, 0, 110); }"
                                 "#actionSheetPanel { background-color: rgba(20, 20, 20, 235); }"
                                 "#actionSheetPanel QLabel { color: #ccc; background: transparent; }"
                                 "#actionSheetPanel QPushButton { min-height: 40px; font-weight: bold; }"
                                 "#actionSheetPanel QPushButton[destructive=\"true\"] { color: white; "
                                 "background-color: #c0392b; border: 1px solid #8e2a20; border-radius: 5px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("actionSheetPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(18, 12, 18, 18);
    if (!title.isEmpty()) {
        auto* label = new QLabel(title, panel);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        panelLayout->addWidget(label);
    }
    QStringList titles = otherButtonTitles;
    hasCancel = !cancelButtonTitle.isEmpty();
    if (hasCancel) {
        titles << cancelButtonTitle;
    }
    for (qsizetype index = 0; index < titles.size(); ++index) {
        auto* button = new QPushButton(titles.at(index), panel);
        if (hasCancel && index == titles.size() - 1) {
            panelLayout->addSpacing(6);
        }
        panelLayout->addWidget(button);
        buttons.append(button);
        connect(button, &QPushButton::clicked, this, [this, index] { clickButtonAtIndex(static_cast<int>(index)); });
    }
    layout->addWidget(panel);
    hide();
}

ActionSheet* ActionSheet::fromTable(const QString& table, const QString& titleKey, const QStringList& otherKeys,
                                    const QString& cancelKey) {
    QStringList others;
    for (const QString& key : otherKeys) {
        others << StringTable::text(table, key);
    }
    return new ActionSheet(titleKey.isEmpty() ? QString() : StringTable::text(table, titleKey), others,
                           cancelKey.isEmpty() ? QString() : StringTable::text(table, cancelKey));
}

void ActionSheet::setDestructiveButtonIndex(int index) {
    for (qsizetype position = 0; position < buttons.size(); ++position) {
        QPushButton* button = buttons.at(position);
        button->setProperty("destructive", position == index);
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
    destructiveIndex = index >= 0 && index < buttons.size() ? index : -1;
}

QString ActionSheet::buttonTitleAtIndex(int index) const {
    return index >= 0 && index < buttons.size() ? buttons.at(index)->text() : QString();
}

void ActionSheet::showInView(QWidget* view) {
    setParent(view);
    setGeometry(view->rect());
    view->installEventFilter(this);
    show();
    raise();
}

bool ActionSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return false;
}

void ActionSheet::clickButtonAtIndex(int index) {
    if (answered || index < 0 || index >= buttons.size()) {
        return;
    }
    answered = true;
    hide();
    Q_EMIT clickedButtonAtIndex(index);
    deleteLater();
}
