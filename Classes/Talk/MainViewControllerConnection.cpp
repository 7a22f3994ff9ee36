// The talk screen's sign-in run: the host look-up, the client's status reports from security
// set-up to tuned, registration failures and losses.

#include "Classes/Talk/MainViewController.h"

void MainViewController::statusChangeDisconnected() {}
void MainViewController::statusChangeInitializingSecurity() {}
void MainViewController::statusChangeGeneratingKeys() {}
void MainViewController::statusChangeSecurityInitializationSuccessful() {}
void MainViewController::statusChangeSecurityInitializationFailed() {}
void MainViewController::statusChangeConnectionFailed() {}
void MainViewController::statusChangeConnecting() {}
void MainViewController::statusChangeConnected() {}
void MainViewController::statusChangeRegistering() {}
void MainViewController::statusChangeRegistered() {}
void MainViewController::statusChangeRegistrationFailed() {}
void MainViewController::statusChangeTuning() {}
void MainViewController::statusChangeTuned() {}
void MainViewController::statusChangeTuningFailed() {}
void MainViewController::adminChanged() {}
void MainViewController::floorTimeLimitChanged() {}
void MainViewController::newMessageReceived() {}
void MainViewController::resetMWI() {}
void MainViewController::alertViewClickedButtonAtIndex(AlertView*, int) {}
QVariantList MainViewController::getIgnoreList() const { return QVariantList(); }
void MainViewController::sendRegistration() {}
void MainViewController::showRegistrationFailureAlert(int) {}
