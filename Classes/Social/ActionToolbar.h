#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

class NavigationController;
class QPushButton;

// The translucent black toolbar that the multi-select lists show while rows are checked.
namespace ActionToolbar {

// A bold action button; a width of 0 leaves the width to the text.
QPushButton* button(const QString& title, int width = 0);
// Shows the navigation's toolbar with the buttons, left to right, between two flexible spaces.
void show(NavigationController* navigation, const QList<QPushButton*>& buttons);

} // namespace ActionToolbar
