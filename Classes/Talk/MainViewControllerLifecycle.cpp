// The talk screen in the background, its keep-alive, and its stop: disconnect and terminate.

#include "Classes/Talk/MainViewController.h"

void MainViewController::applicationDidEnterBackground() {}
void MainViewController::applicationWillEnterForeground() {}
void MainViewController::audioPoke() {}
void MainViewController::handleVoipKeepalive() {}
void MainViewController::disconnect() {}
void MainViewController::terminate() {}
void MainViewController::backgroundingSheetClickedButtonAtIndex(int) {}
