#pragma once

class QWidget;

// Modal screens: a presented screen is a layer over its presenter, covering it whole (and
// following its size), so nothing under it takes input until it is dismissed. Main thread.
namespace ModalPresentation {

// The screen becomes a child layer of the presenter and is shown on top, with the focus.
void present(QWidget* presenter, QWidget* screen, bool animated = true);
// Hides the screen and deletes it later (with everything it holds). Nothing for a null screen.
void dismiss(QWidget* screen, bool animated = true);
// The screen that presented this one, or null when it is not presented.
QWidget* presentingViewController(const QWidget* screen);
// The screen this one presented last and has not dismissed, or null.
QWidget* presentedViewController(const QWidget* presenter);
// Dismisses every screen the presenter shows, newest first.
void dismissAll(QWidget* presenter, bool animated = true);

// The screen that presents the app's modal screens and sheets (the root view controller), null
// while there is none. The root view controller sets it while it lives.
QWidget* rootPresenter();
void setRootPresenter(QWidget* presenter);

} // namespace ModalPresentation
