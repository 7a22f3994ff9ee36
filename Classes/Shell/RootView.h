#pragma once

#include <QtWidgets/QWidget>

// The root view of the window: the full screen, opaque black; it holds the talk screen's view
// or the sign-in screens' view, or both during a switch.
class RootView : public QWidget {
    Q_OBJECT

public:
    explicit RootView(QWidget* parent = nullptr);
};
