#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QMessageBox>

#include <QtCore/QList>

class QAbstractButton;

// An alert of the screens: a window-modal QMessageBox with a title, a message, an optional
// cancel button and further buttons, numbered as the screens number them: the cancel button is
// 0 and the others follow in order (without a cancel button the first other button is 0).
// Shown with show(), it reports the pressed button through clickedButtonAtIndex; Escape
// presses the cancel button. A screen keeps its alerts in fields and tells them apart by
// identity.
class AlertView : public QMessageBox {
    Q_OBJECT
public:
    AlertView(QWidget* parent, const QString& title, const QString& message, const QString& cancelButtonTitle,
              const QStringList& otherButtonTitles);

    // The same with every text taken from a string table by key (an empty key: no such button;
    // the message is text already filled in).
    static AlertView* fromTable(QWidget* parent, const QString& table, const QString& titleKey,
                                const QString& message, const QString& cancelKey, const QStringList& otherKeys);

    // -1 when there is no cancel button.
    int cancelButtonIndex() const { return hasCancel ? 0 : -1; }
    int numberOfButtons() const { return static_cast<int>(buttonsInOrder.size()); }
    QString buttonTitleAtIndex(int index) const;

    // Opens the alert (window-modal over its parent, no nested event loop).
    void show();
    // Presses the button at the index, as the user would.
    void clickButtonAtIndex(int index);

Q_SIGNALS:
    void clickedButtonAtIndex(int index);

private:
    void answered(QAbstractButton* button);

    QList<QAbstractButton*> buttonsInOrder;
    bool hasCancel = false;
};
