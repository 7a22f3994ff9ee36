#include "Classes/Services/AlertView.h"

#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/ScreenStyle.h"
#include "Classes/Services/StringTable.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

AlertView::AlertView(QWidget* parent, const QString& title, const QString& message, const QString& cancelButtonTitle,
                     const QStringList& otherButtonTitles)
    : QMessageBox(parent) {
    // The alert's look is its own: a page that styles its labels white for a dark screen would
    // otherwise pass that down to the alert's light box.
    ScreenStyle::makeDarkDialog(this);
    // Texts may hold a server's values: they show as plain text, never as markup, and bounded.
    setTextFormat(Qt::PlainText);
    setWindowTitle(shownText(title));
    setText(shownText(title));
    setInformativeText(shownText(message));
    if (auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    if (!cancelButtonTitle.isEmpty()) {
        QPushButton* cancel = addButton(cancelButtonTitle, QMessageBox::RejectRole);
        setEscapeButton(cancel);
        buttonsInOrder.append(cancel);
        hasCancel = true;
    }
    for (const QString& title : otherButtonTitles) {
        buttonsInOrder.append(addButton(title, QMessageBox::AcceptRole));
    }
    connect(this, &QMessageBox::buttonClicked, this, &AlertView::answered);
}

AlertView* AlertView::fromTable(QWidget* parent, const QString& table, const QString& titleKey,
                                const QString& message, const QString& cancelKey, const QStringList& otherKeys) {
    QStringList others;
    for (const QString& key : otherKeys) {
        others.append(StringTable::text(table, key));
    }
    return new AlertView(parent, titleKey.isEmpty() ? QString() : StringTable::text(table, titleKey), message,
                         cancelKey.isEmpty() ? QString() : StringTable::text(table, cancelKey), others);
}

QString AlertView::buttonTitleAtIndex(int index) const {
    return index >= 0 && index < buttonsInOrder.size() ? buttonsInOrder.at(index)->text() : QString();
}

void AlertView::show() {
    open();
}

void AlertView::clickButtonAtIndex(int index) {
    if (index >= 0 && index < buttonsInOrder.size()) {
        buttonsInOrder.at(index)->click();
    }
}

void AlertView::answered(QAbstractButton* button) {
    const qsizetype index = buttonsInOrder.indexOf(button);
    if (index >= 0) {
        Q_EMIT clickedButtonAtIndex(static_cast<int>(index));
    }
}
