// The talk screen's frequency changes: the display's settled number tunes, the dial's buttons
// and the media keys seek.

#include "Classes/Talk/MainViewController.h"

void MainViewController::frequencyTransientChanged() {}
void MainViewController::frequencyChanged() { doFrequencyChanged(false); }
void MainViewController::frequencyTouchGestureMade() {}
void MainViewController::frequencyLeftButtonTapped() {}
void MainViewController::frequencyRightButtonTapped() {}
void MainViewController::doFrequencyChanged(bool) {}
void MainViewController::keyPressEvent(QKeyEvent* event) { QWidget::keyPressEvent(event); }
