#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

class QPushButton;

// An action sheet of the screens: a panel of buttons, one under the other, over the bottom of
// the view it is shown in, on a dimmed layer that takes the input until a button is chosen. The
// buttons are numbered in order, the cancel button (when there is one) last. Choosing a button
// hides the sheet, reports the index through clickedButtonAtIndex and deletes the sheet later.
// A screen keeps its sheets in fields and tells them apart by identity. Main thread.
class ActionSheet : public QWidget {
    Q_OBJECT
public:
    // An empty title shows none; an empty cancel title adds no cancel button.
    ActionSheet(const QString& title, const QStringList& otherButtonTitles, const QString& cancelButtonTitle);

    // The same with every text taken from a string table by key.
    static ActionSheet* fromTable(const QString& table, const QString& titleKey, const QStringList& otherKeys,
                                  const QString& cancelKey);

    // -1 when there is no cancel button.
    int cancelButtonIndex() const { return hasCancel ? numberOfButtons() - 1 : -1; }
    int numberOfButtons() const { return static_cast<int>(buttons.size()); }
    QString buttonTitleAtIndex(int index) const;
    QString title() const { return titleText; }

    // Lays the sheet over the view (covering it whole) and shows it.
    void showInView(QWidget* view);
    // Chooses the button at the index, as the user would.
    void clickButtonAtIndex(int index);

Q_SIGNALS:
    void clickedButtonAtIndex(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString titleText;
    QList<QPushButton*> buttons;
    bool hasCancel = false;
    bool answered = false;
};
