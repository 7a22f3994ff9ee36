#include "Classes/Shell/ZelkAppDelegate.h"

#include "Classes/Services/AlertView.h"
#include "Classes/Shell/MainNavigationController.h"
#include "Classes/Shell/RootViewController.h"
#include "Classes/Talk/MainViewController.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

namespace {
ZelkAppDelegate* current = nullptr;
}

ZelkAppDelegate::ZelkAppDelegate(QObject* parent) : QObject(parent) { current = this; }

ZelkAppDelegate::~ZelkAppDelegate() {
    if (current == this) {
        current = nullptr;
    }
}

ZelkAppDelegate* ZelkAppDelegate::sharedDelegate() { return current; }

bool ZelkAppDelegate::didFinishLaunching(const ZelkLaunchOptions&) { return true; }
void ZelkAppDelegate::switchToMain() {}
void ZelkAppDelegate::switchToNavigation() {}
void ZelkAppDelegate::showTips() {}
void ZelkAppDelegate::tipsViewDismissed() {}
void ZelkAppDelegate::addToRootView(QWidget*) {}
void ZelkAppDelegate::rootViewDidAppear(bool) {}
void ZelkAppDelegate::rootViewWillDisappear(bool) {}
void ZelkAppDelegate::batteryStateChanged() {}
void ZelkAppDelegate::startGandryAuthentication() {}
void ZelkAppDelegate::reconnectToGandry() {}
void ZelkAppDelegate::startConnectionHoldupTask() {}
void ZelkAppDelegate::reswitchToMain() {}
void ZelkAppDelegate::reswitchToMainWithNetworkRetry() {}
void ZelkAppDelegate::networkReconnectTimerCallback() {}
void ZelkAppDelegate::networkReconnectionAlertClicked(int) {}
void ZelkAppDelegate::gandryTuned() {}
void ZelkAppDelegate::voipHandlerCallback() {}
void ZelkAppDelegate::applicationDidBecomeActive() {}
void ZelkAppDelegate::applicationWillResignActive() {}
void ZelkAppDelegate::applicationDidEnterBackground() {}
void ZelkAppDelegate::applicationWillEnterForeground() {}
void ZelkAppDelegate::applicationWillTerminate() {}
QWidget* ZelkAppDelegate::tipsView() const { return tips; }
MainViewController* ZelkAppDelegate::mainViewController() const { return mainViewControllerValue; }
void ZelkAppDelegate::setMainViewController(MainViewController* value) { mainViewControllerValue = value; }
MainNavigationController* ZelkAppDelegate::navigationController() const { return navigation; }
AlertView* ZelkAppDelegate::reconnectionAlert() const { return networkReconnectionAlert; }
void ZelkAppDelegate::doSwitchToMain() {}
void ZelkAppDelegate::finishSwitchToMain(QLabel*) {}
void ZelkAppDelegate::finishSwitchToNavigation() {}
bool ZelkAppDelegate::hasStoredCredentials() { return false; }
void ZelkAppDelegate::watchReachability() {}
void ZelkAppDelegate::presentLocalNotification(const QString&, const QString&, const QString&) {}
void ZelkAppDelegate::endHoldupTask() {}
void ZelkAppDelegate::stopReconnectCountdown() {}
