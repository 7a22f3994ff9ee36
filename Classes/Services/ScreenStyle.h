#pragma once

#include <QtGui/QColor>
#include <QtCore/QString>

class QAbstractItemView;
class QWidget;

// The app's dark look, set where a screen or a dialog is built so that it reads the same
// wherever it is shown: over the settings' black backing, over the talk screen, over the
// sign-in screens, or on its own.
namespace ScreenStyle {

// The background of the app's screens.
QColor screenBackground();

// The screen paints its own background (its style sheet's, else the palette's) and its palette
// names light text on dark: the lists' clear backgrounds and white rows (Colors' table colours)
// then read on it whatever lies under the screen.
void makeDarkScreen(QWidget* screen, const QColor& background = screenBackground());

// A dialog's whole look in its own style sheet (box, texts, buttons, fields, check boxes), which
// rules over any style its parent passes down: an alert over a page with white labels and one
// over a light page look alike.
void makeDarkDialog(QWidget* dialog);
QString dialogStyleSheet();

// Check boxes whose ticked and unticked states differ at a glance on a dark screen.
QString checkBoxStyleSheet();
// Gives every check box of the screen that look (in the box's own style sheet, so that the
// screen's sheet still gives its text colour).
void styleCheckBoxes(QWidget* screen);

// A list that has no rows says so: the text shows over its empty area while it has none, and
// goes with its first row. Calling it again changes the text.
void showTextWhenEmpty(QAbstractItemView* list, const QString& text);

} // namespace ScreenStyle
