#pragma once

#include "Classes/Services/ViewTimer.h"
#include "Classes/Shell/DeviceServices.h"
#include "Classes/Shell/InstanceChannel.h"
#include "Classes/Shell/KeepAliveHandler.h"
#include "Classes/Support/TipsViewController.h"

#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtGui/QIcon>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class AlertView;
class MainNavigationController;
class MainViewController;
class QLabel;
class QNetworkInformation;
class QSystemTrayIcon;
class QWidget;
class RootViewController;

// What the program was started with in place of a phone's launch options.
struct ZelkLaunchOptions {
    // A "zelk:" address to open, empty when none.
    QString url;
    // Started into the background (minimised).
    bool background = false;
    // A push payload the program was started with, empty when none.
    QJsonObject remoteNotification;
};

// The application's delegate: launch, the switches between the sign-in screens and the talk
// screen, sign-in runs and reconnection, background, keep-alive and termination. Made once by
// the program (in code) and reached by every screen through sharedDelegate(). Main thread.
class ZelkAppDelegate : public QObject, public TipsViewControllerDelegate {
    Q_OBJECT

public:
    explicit ZelkAppDelegate(QObject* parent = nullptr);
    ~ZelkAppDelegate() override;

    // The delegate of the running app, null before one is made and after it is gone.
    static ZelkAppDelegate* sharedDelegate();
    // The app's icon in every size it is drawn in: its windows', its tray's and its desktop
    // entry's.
    static QIcon applicationIcon();

    // Launch: makes the window and the root view, then signs in with stored credentials or
    // shows the sign-in screens. False when a launch address was refused.
    bool didFinishLaunching(const ZelkLaunchOptions& options = ZelkLaunchOptions());

    // The two halves of the interface.
    void switchToMain();
    void switchToNavigation();
    void showTips();
    void tipsViewDismissed() override;
    // Adds a view on top of the root view.
    void addToRootView(QWidget* view);
    // Presents an in-app web page of the maker's site modally on the root view controller: its
    // title from the talk screen's table, destination and source as the page's parameters, with
    // the account parameters and a Done button. The program installs the presenter (the page
    // lives in a library of its own); without one nothing is shown.
    using WebPagePresenter =
        std::function<QWidget*(const QString& titleKey, const QString& destination, const QString& source)>;
    static void setWebPagePresenter(WebPagePresenter presenter);
    void presentWebPage(const QString& titleKey, const QString& destination, const QString& source);
    // Called by the root view controller; passed on to the talk screen.
    void rootViewDidAppear(bool animated);
    void rootViewWillDisappear(bool animated);
    void batteryStateChanged();

    // Sign-in runs and reconnection.
    void startGandryAuthentication();
    void reconnectToGandry();
    void startConnectionHoldupTask();
    void reswitchToMain();
    void reswitchToMainWithNetworkRetry();
    void networkReconnectTimerCallback();
    // The countdown alert's button.
    void networkReconnectionAlertClicked(int buttonIndex);
    void gandryTuned();
    void voipHandlerCallback();

    // The application's life (the window shown, minimised or closed; the program's end).
    void applicationDidBecomeActive();
    void applicationWillResignActive();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationWillTerminate();

    // Accessors.
    QWidget* window() const { return windowValue.get(); }
    RootViewController* rootViewController() const { return rootViewControllerValue; }
    MainViewController* mainViewController() const;
    void setMainViewController(MainViewController* value);
    MainNavigationController* navigationController() const;
    unsigned gandryReachabilityFlags() const { return gandryReachabilityFlagsValue; }
    void setGandryReachabilityFlags(unsigned value) { gandryReachabilityFlagsValue = value; }
    bool isStartup() const { return startup; }
    bool isTerminating() const { return terminating; }
    bool isBackgroundDisconnect() const { return backgroundDisconnect; }
    bool isNetworkReconnecting() const { return networkReconnecting.load(); }
    int retryCount() const { return reconnectionRetryCount; }
    int reconnectSecondsLeft() const { return networkReconnectTimerSeconds; }
    AlertView* reconnectionAlert() const;
    bool holdupTaskRunning() const { return reconnectionBackgroundTask.load() != DeviceServices::InvalidBackgroundTask; }
    QWidget* tipsView() const;

    // ---- Pushes, the "zelk:" scheme and later starts of the program ----
    // A device token arrived (stored as lower-case hexadecimal text) or its registration failed.
    void didRegisterForRemoteNotifications(const QByteArray& deviceToken);
    void didFailToRegisterForRemoteNotifications(const QString& error);
    // A push payload while the app runs: an alert, the pushed page or a desktop notification by
    // the application's state.
    void didReceiveRemoteNotification(const QJsonObject& payload);
    void pushNotificationAlertClicked(int buttonIndex);
    AlertView* pushAlert() const;
    // Opens a "zelk:" address ("?terms#accept", "?tune#123"); others go to Facebook's sign-in.
    bool handleUrlOpen(const QUrl& url);
    // Presents the pushed page of the web id. The program installs the presenter (the page lives
    // in a library of its own); without one nothing is shown.
    using PushPagePresenter = std::function<QWidget*(const QString& webId)>;
    static void setPushPagePresenter(PushPagePresenter presenter);
    void showWebPush(const QString& webId);
    // The app's own pages open "zelk:" addresses through the desktop's services; they come here.
    Q_INVOKABLE void openZelkUrl(const QUrl& url) { handleUrlOpen(url); }
    // Brings the window back from the tray or the taskbar.
    void showWindow();
    void handleInstanceMessage(const InstanceMessage& message);
    // The keep-alive handler, running while in the background.
    KeepAliveHandler* keepAliveHandler() const { return keepAlive.get(); }

signals:
    // A switch animation has ended (tests wait for it).
    void switchFinished();

protected:
    // The window's state and activation: background, foreground, active.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void doSwitchToMain();
    void finishSwitchToMain(QLabel* launchImage);
    void finishSwitchToNavigation();
    // Tells the talk screen it goes and shrinks it to a point in 0.3 s, then done.
    void shrinkTalkScreen(std::function<void()> done);
    bool hasStoredCredentials();
    void watchReachability();
    void presentLocalNotification(const QString& body, const QString& actionTitle, const QString& sound);
    void endHoldupTask();
    void stopReconnectCountdown();

    std::unique_ptr<QWidget> windowValue;
    bool startup = false;
    bool terminating = false;
    bool backgroundDisconnect = false;
    bool backgroundSupported = false;
    int reconnectionRetryCount = 0;
    QNetworkInformation* gandryServerReachability = nullptr;
    unsigned gandryReachabilityFlagsValue = 0;
    RootViewController* rootViewControllerValue = nullptr;
    QPointer<MainNavigationController> navigation;
    QPointer<MainViewController> mainViewControllerValue;
    std::atomic<bool> networkReconnecting{false};
    int networkReconnectTimerSeconds = 0;
    ViewTimer networkReconnectTimer;
    std::atomic<DeviceServices::BackgroundTaskId> reconnectionBackgroundTask{DeviceServices::InvalidBackgroundTask};
    std::uint32_t currentLocalNotification = 0;
    QPointer<AlertView> networkReconnectionAlert;
    QPointer<QWidget> tips;
    bool applicationActiveState = false;
    // The connection hold-up task's wait, once a second on this thread.
    ViewTimer holdupTimer;
    bool inBackground = false;

    // ---- The tray icon: closing the window hides it there; its menu shows it again or quits ----
    void installTrayIcon();
    QSystemTrayIcon* trayIcon = nullptr;

    // ---- Pushes and the keep-alive handler ----
    void showPushAlert(const QString& text, const QString& cancelKey, const QStringList& otherKeys);
    QString pushNotificationWebId;
    QPointer<AlertView> pushNotificationAlert;
    std::unique_ptr<KeepAliveHandler> keepAlive;
};
