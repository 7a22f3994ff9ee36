#pragma once

#include <QtWidgets/QPushButton>

// The talk button. Not sticky, it is down while held. Sticky, one tap presses it (its press
// reaches the talk screen, its release is swallowed, so it stays down) and the next tap
// releases it (that press is swallowed, its release reaches the talk screen). A cancelled touch
// always ends the press. The talk screen listens to pressed() and released(). Main thread.
class UIStickButton : public QPushButton {
    Q_OBJECT
public:
    explicit UIStickButton(QWidget* parent = nullptr);

    bool sticky() const { return stickyValue; }
    void setSticky(bool value) { stickyValue = value; }
    bool pressed() const { return pressedValue; }

    // Ends a press the talk screen ended itself: not pressed, not highlighted.
    void unstick();

Q_SIGNALS:
    // The touch was cancelled (another window took the pointer); the button is up again.
    void touchCanceled();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void cancelTouch();

    bool stickyValue = false;
    bool pressedValue = false;
};
