#pragma once

#include <QtWidgets/QWidget>

class RootView;

// The window's root: it shows the root view and presents modal screens and sheets over it.
// Its appearance goes to the app delegate.
class RootViewController : public QWidget {
    Q_OBJECT

public:
    explicit RootViewController(QWidget* parent = nullptr);
    ~RootViewController() override;

    RootView* view() const { return rootView; }
    // Presents a screen modally over the root view (it fills the root view and is raised); the
    // controller owns it until it is dismissed (ModalPresentation).
    void presentModalViewController(QWidget* screen, bool animated = true);
    // Dismisses (and deletes later) the screen presented last.
    void dismissModalViewController(bool animated = true);
    QWidget* presentedViewController() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    RootView* rootView = nullptr;
};
