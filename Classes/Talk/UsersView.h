#pragma once

#include <QtCore/QPoint>
#include <QtWidgets/QWidget>

// What the gesture layer of a users list reports.
class UsersViewViewDelegate {
public:
    virtual ~UsersViewViewDelegate() = default;
    virtual void usersViewTouchGestureMade() = 0;
    virtual void usersViewSwipeGestureMade() = 0;
};

// The transparent layer over a users list that takes every touch: a double tap reports a touch
// gesture, a horizontal move of more than 50 points within one touch reports one swipe.
class UsersView : public QWidget {
    Q_OBJECT
public:
    explicit UsersView(const QRect& frame, QWidget* parent = nullptr);

    void setDelegate(UsersViewViewDelegate* value) { delegateValue = value; }
    UsersViewViewDelegate* delegate() const { return delegateValue; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    UsersViewViewDelegate* delegateValue = nullptr;
    bool touching = false;
    QPointF touchStart;
};
