#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

class QAbstractButton;
class QWidget;

// What a screen shows in the bar of the navigation that holds it: its title (the screen's window
// title unless set here), a left and a right button, and whether the back button is hidden.
// Belongs to the screen (a child object, made on first use), so a screen sets it up before it
// is pushed. The item owns its buttons; the navigation borrows them while the screen is on top.
// Main thread.
class NavigationItem : public QObject {
    Q_OBJECT
public:
    static NavigationItem* of(QWidget* screen);
    ~NavigationItem() override;

    QString title() const;
    void setTitle(const QString& value);
    QAbstractButton* leftBarButton() const { return left; }
    void setLeftBarButton(QAbstractButton* button);
    QAbstractButton* rightBarButton() const { return right; }
    void setRightBarButton(QAbstractButton* button);
    bool hidesBackButton() const { return hidesBack; }
    void setHidesBackButton(bool value);

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit NavigationItem(QWidget* screen);
    void replace(QPointer<QAbstractButton>& slot, QAbstractButton* button);

    QWidget* screen;
    QString ownTitle;
    bool hasOwnTitle = false;
    QPointer<QAbstractButton> left;
    QPointer<QAbstractButton> right;
    bool hidesBack = false;
};
