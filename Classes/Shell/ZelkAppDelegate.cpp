#include "Classes/Shell/ZelkAppDelegate.h"

#include "Classes/Services/AlertView.h"
#include "Classes/Services/AppLog.h"
#include "Classes/Services/FadeCover.h"
#include "Classes/Services/ViewAnimation.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Shell/DesktopDeviceServices.h"
#include "Classes/Account/FacebookWrapper.h"
#include "Classes/Shell/MainNavigationController.h"
#include "Classes/Shell/RootView.h"
#include "Classes/Shell/RootViewController.h"
#include "Classes/Talk/MainViewController.h"

#include "Client/CDistributedGandryClient.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QJsonValue>
#include <QtCore/QTimer>
#include <QtGui/QDesktopServices>
#include <QtGui/QWindowStateChangeEvent>
#include <QtNetwork/QNetworkInformation>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>
#include <QtWidgets/QWidget>

#include <cstdlib>
#include <ctime>

using ViewAnimation::opacityOf;
using ViewAnimation::scaledFrame;

namespace {

ZelkAppDelegate* current = nullptr;
const QString table = QStringLiteral("ZelkAppDelegate");
constexpr int switchMilliseconds = 300;
constexpr int keepAliveMilliseconds = 600 * 1000;

ZelkAppDelegate::WebPagePresenter& webPagePresenter() {
    static ZelkAppDelegate::WebPagePresenter presenter;
    return presenter;
}

// Runs step with the progress from 0 to 1 over the switch's 0.3 s, then done.
void animate(QObject* owner, QEasingCurve::Type curve, std::function<void(double)> step, std::function<void()> done) {
    ViewAnimation::animate(owner, switchMilliseconds, curve, std::move(step), std::move(done));
}

} // namespace

ZelkAppDelegate::ZelkAppDelegate(QObject* parent)
    : QObject(parent), keepAlive(std::make_unique<KeepAliveHandler>([this] { voipHandlerCallback(); })) {
    current = this;
}

ZelkAppDelegate::~ZelkAppDelegate() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("zelk"));
    DeviceServices::shared().setNotificationActivated(nullptr);
    holdupTimer.stop();
    keepAlive->stop();
    networkReconnectTimer.stop();
    if (mainViewControllerValue) {
        mainViewControllerValue->terminate();
    }
    windowValue.reset();
    if (current == this) {
        current = nullptr;
    }
}

ZelkAppDelegate* ZelkAppDelegate::sharedDelegate() { return current; }

QIcon ZelkAppDelegate::applicationIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/Images/AppIcon/zelk-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

// ---- Launch -----------------------------------------------------------------------------------

bool ZelkAppDelegate::didFinishLaunching(const ZelkLaunchOptions& options) {
    // Usage events are only logged; there is no analytics client to start.
    Settings& settings = Settings::sharedSettings();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    startup = true;
    terminating = false;
    reconnectionRetryCount = 0;
    backgroundDisconnect = false;
    currentLocalNotification = 0;

    // Every window of the app (alerts and pages too) shows its icon.
    QApplication::setWindowIcon(applicationIcon());
    windowValue = std::make_unique<QWidget>();
    windowValue->setWindowTitle(QStringLiteral("Zelk"));
    windowValue->setFixedSize(320, 568);
    rootViewControllerValue = new RootViewController(windowValue.get());
    rootViewControllerValue->setGeometry(0, 0, 320, 568);
    mainViewControllerValue = nullptr;
    windowValue->installEventFilter(this);
    if (auto* desktop = dynamic_cast<DesktopDeviceServices*>(&DeviceServices::shared())) {
        desktop->setWindow(windowValue.get());
    }
    installTrayIcon();
    QDesktopServices::setUrlHandler(QStringLiteral("zelk"), this, "openZelkUrl");
    // A notification's action brings the window back.
    DeviceServices::shared().setNotificationActivated([this] { showWindow(); });
    if (options.background) {
        windowValue->showMinimized();
        inBackground = true;
    } else {
        windowValue->show();
    }

    watchReachability();

    if (!options.url.isEmpty()) {
        if (!handleUrlOpen(QUrl(options.url))) {
            return false;
        }
    } else {
        const QJsonValue webId =
            options.remoteNotification.value(QStringLiteral("zelk")).toObject().value(QStringLiteral("web-id"));
        if (webId.isString() && !webId.toString().isEmpty()) {
            showWebPush(webId.toString());
        }
    }

    backgroundSupported = DeviceServices::shared().multitaskingSupported();
    if (backgroundSupported) {
        reconnectionBackgroundTask = DeviceServices::InvalidBackgroundTask;
    }

    if (hasStoredCredentials()) {
        if (TipsViewController::shouldDisplayTips()) {
            showTips();
            return true;
        }
        switchToMain();
        if (!settings.backgroundingEnabled() && backgroundSupported && options.background) {
            backgroundDisconnect = true;
            return true;
        }
        startGandryAuthentication();
    } else {
        startup = false;
        switchToNavigation();
    }
    return true;
}

bool ZelkAppDelegate::hasStoredCredentials() {
    Settings& settings = Settings::sharedSettings();
    const QString type = settings.signinType();
    if (type == Settings::SignInTypeZelk) {
        return !settings.username().isEmpty() && !settings.password().isEmpty();
    }
    if (type == Settings::SignInTypeFacebook) {
        return FacebookWrapper::sharedWrapper()->isSessionValid();
    }
    return false;
}

void ZelkAppDelegate::watchReachability() {
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        appLog(QStringLiteral("Failed to register reachability callback"));
        return;
    }
    gandryServerReachability = QNetworkInformation::instance();
    if (gandryServerReachability == nullptr) {
        appLog(QStringLiteral("Failed to register reachability runloop"));
        return;
    }
    gandryReachabilityFlagsValue = static_cast<unsigned>(gandryServerReachability->reachability());
    connect(gandryServerReachability, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                gandryReachabilityFlagsValue = static_cast<unsigned>(reachability);
            });
}

// ---- The two halves ---------------------------------------------------------------------------

void ZelkAppDelegate::switchToMain() { doSwitchToMain(); }

void ZelkAppDelegate::doSwitchToMain() {
    RootView* root = rootViewControllerValue->view();
    if (!mainViewControllerValue) {
        auto* screen = new MainViewController(root);
        screen->setGeometry(root->rect());
        screen->show();
        mainViewControllerValue = screen;
        screen->startup();
    }
    QPointer<MainViewController> screen = mainViewControllerValue;
    if (startup) {
        networkReconnecting = true;
        startConnectionHoldupTask();
        auto* launchImage = new QLabel(root);
        launchImage->setObjectName(QStringLiteral("launchImage"));
        launchImage->setPixmap(QPixmap(root->height() == 568 ? QStringLiteral(":/Images/Default-568h.png")
                                                               : QStringLiteral(":/Images/Default.png")));
        launchImage->setGeometry(root->rect());
        launchImage->setStyleSheet(QStringLiteral("background: black"));
        launchImage->show();
        launchImage->raise();
        FadeCover::setAlpha(screen, 0.0);
        QPointer<QLabel> image(launchImage);
        animate(
            this, QEasingCurve::Linear,
            [screen, image](double progress) {
                if (screen) {
                    FadeCover::setAlpha(screen, progress);
                }
                if (image) {
                    opacityOf(image)->setOpacity(1.0 - progress);
                }
            },
            [this, image] { finishSwitchToMain(image); });
        startup = false;
        return;
    }
    FadeCover::setAlpha(screen, 0.0);
    screen->setGeometry(root->rect());
    screen->show();
    screen->raise();
    QPointer<MainNavigationController> signIn = navigation;
    const QRect home = root->rect();
    animate(
        this, QEasingCurve::InOutQuad,
        [screen, signIn, home](double progress) {
            if (screen) {
                FadeCover::setAlpha(screen, progress);
            }
            if (signIn) {
                FadeCover::setAlpha(signIn, 1.0 - progress);
                signIn->setGeometry(scaledFrame(home, 1.0 - 0.99 * progress));
            }
        },
        [this] { finishSwitchToMain(nullptr); });
}

void ZelkAppDelegate::finishSwitchToMain(QLabel* launchImage) {
    if (navigation) {
        navigation->hide();
        navigation->deleteLater();
        navigation = nullptr;
    }
    if (launchImage != nullptr) {
        launchImage->deleteLater();
    }
    if (mainViewControllerValue) {
        // Faded in whole: the cover goes.
        FadeCover::setAlpha(mainViewControllerValue, 1.0);
    }
    DeviceServices& device = DeviceServices::shared();
    device.setBatteryMonitoring(true, [this] { batteryStateChanged(); });
    Settings& settings = Settings::sharedSettings();
    if (settings.disableAutoLock() && device.batteryState() == DeviceServices::BatteryState::Charging) {
        device.setIdleTimerDisabled(settings.disableAutoLock());
    }
    if (mainViewControllerValue) {
        mainViewControllerValue->viewDidAppear(false);
    }
    emit switchFinished();
}

void ZelkAppDelegate::switchToNavigation() {
    if (backgroundDisconnect) {
        return;
    }
    QPointer<MainViewController> screen = mainViewControllerValue;
    if (!screen) {
        finishSwitchToNavigation();
        return;
    }
    shrinkTalkScreen([this] { finishSwitchToNavigation(); });
}

void ZelkAppDelegate::shrinkTalkScreen(std::function<void()> done) {
    QPointer<MainViewController> screen = mainViewControllerValue;
    screen->viewWillDisappear(false);
    const QRect home = screen->geometry();
    animate(
        this, QEasingCurve::InOutQuad,
        [screen, home](double progress) {
            if (screen) {
                screen->setGeometry(scaledFrame(home, 1.0 - 0.99 * progress));
            }
        },
        std::move(done));
}

void ZelkAppDelegate::finishSwitchToNavigation() {
    if (MainViewController* screen = mainViewControllerValue) {
        screen->hide();
        screen->terminate();
        screen->deleteLater();
        mainViewControllerValue = nullptr;
    }
    if (!navigation) {
        RootView* root = rootViewControllerValue->view();
        auto* signIn = new MainNavigationController(root);
        navigation = signIn;
        signIn->setGeometry(root->rect());
        FadeCover::setAlpha(signIn, 0.0);
        signIn->show();
        signIn->raise();
        QPointer<MainNavigationController> shown(signIn);
        animate(
            this, QEasingCurve::InOutQuad,
            [shown](double progress) {
                if (shown) {
                    FadeCover::setAlpha(shown, progress);
                }
            },
            [this] { emit switchFinished(); });
    } else {
        emit switchFinished();
    }
    DeviceServices& device = DeviceServices::shared();
    device.setIdleTimerDisabled(false);
    device.setBatteryMonitoring(false, nullptr);
}

void ZelkAppDelegate::batteryStateChanged() {
    DeviceServices& device = DeviceServices::shared();
    switch (device.batteryState()) {
    case DeviceServices::BatteryState::Charging:
    case DeviceServices::BatteryState::Full:
        device.setIdleTimerDisabled(Settings::sharedSettings().disableAutoLock());
        break;
    case DeviceServices::BatteryState::Unplugged:
        device.setIdleTimerDisabled(false);
        break;
    case DeviceServices::BatteryState::Unknown:
        break;
    }
}

void ZelkAppDelegate::showTips() {
    auto* screen = new TipsViewController();
    screen->setDelegate(this);
    tips = screen;
    rootViewControllerValue->presentModalViewController(screen, true);
}

void ZelkAppDelegate::tipsViewDismissed() {
    rootViewControllerValue->dismissModalViewController(true);
    switchToMain();
    startGandryAuthentication();
}

QWidget* ZelkAppDelegate::tipsView() const { return tips; }

void ZelkAppDelegate::addToRootView(QWidget* view) {
    RootView* root = rootViewControllerValue->view();
    view->setParent(root);
    view->show();
    view->raise();
}

void ZelkAppDelegate::setWebPagePresenter(WebPagePresenter presenter) { webPagePresenter() = std::move(presenter); }

void ZelkAppDelegate::presentWebPage(const QString& titleKey, const QString& destination, const QString& source) {
    if (!webPagePresenter()) {
        return;
    }
    if (QWidget* page = webPagePresenter()(titleKey, destination, source)) {
        rootViewControllerValue->presentModalViewController(page, true);
    }
}

void ZelkAppDelegate::rootViewDidAppear(bool animated) {
    if (mainViewControllerValue) {
        mainViewControllerValue->viewDidAppear(animated);
    }
}

void ZelkAppDelegate::rootViewWillDisappear(bool animated) {
    if (mainViewControllerValue) {
        mainViewControllerValue->viewWillDisappear(animated);
    }
}

// ---- Sign-in runs and reconnection --------------------------------------------------------------

void ZelkAppDelegate::startGandryAuthentication() {
    reconnectionRetryCount = 0;
    if (mainViewControllerValue) {
        mainViewControllerValue->startAuthentication();
    }
}

void ZelkAppDelegate::reconnectToGandry() {
    ++reconnectionRetryCount;
    if (mainViewControllerValue) {
        mainViewControllerValue->startAuthentication();
    }
}

void ZelkAppDelegate::startConnectionHoldupTask() {
    DeviceServices& device = DeviceServices::shared();
    if (!backgroundSupported || holdupTaskRunning()) {
        return;
    }
    reconnectionBackgroundTask = device.beginBackgroundTask([this] { endHoldupTask(); });
    // Once a second: done when tuned; given up when the background time runs low while the
    // reconnection is still waiting.
    holdupTimer.start(1000, true, [this] {
        const int status = mainViewControllerValue ? mainViewControllerValue->gandryStatus() : 0;
        if (status != StatusTuned && DeviceServices::shared().backgroundTimeRemaining() > 60.0 &&
            networkReconnecting) {
            return;
        }
        holdupTimer.stop();
        if (status != StatusTuned && networkReconnecting) {
            appLog(QStringLiteral("Reconnection task timed out. Will wait for the keepalive callback"));
            if (networkReconnectionAlert) {
                networkReconnectionAlert->close();
                networkReconnectionAlert->deleteLater();
                networkReconnectionAlert = nullptr;
            }
            networkReconnectTimer.stop();
            backgroundDisconnect = true;
            if (mainViewControllerValue) {
                mainViewControllerValue->disconnect();
            }
        }
        endHoldupTask();
    });
}

void ZelkAppDelegate::endHoldupTask() {
    holdupTimer.stop();
    const DeviceServices::BackgroundTaskId task = reconnectionBackgroundTask.exchange(DeviceServices::InvalidBackgroundTask);
    if (task != DeviceServices::InvalidBackgroundTask) {
        DeviceServices::shared().endBackgroundTask(task);
    }
}

void ZelkAppDelegate::reswitchToMain() {
    QPointer<MainViewController> screen = mainViewControllerValue;
    if (!screen) {
        return;
    }
    shrinkTalkScreen([this] {
        reconnectToGandry();
        switchToMain();
    });
}

void ZelkAppDelegate::reswitchToMainWithNetworkRetry() {
    if (terminating) {
        return;
    }
    DeviceServices& device = DeviceServices::shared();
    if (backgroundSupported && device.applicationState() == DeviceServices::ApplicationState::Background) {
        if (reconnectionRetryCount == 0) {
            reconnectToGandry();
            return;
        }
        if (reconnectionRetryCount == 1 && Settings::sharedSettings().backgroundNotifications()) {
            presentLocalNotification(
                StringTable::text(table, QStringLiteral("LOCAL_PUSH_CONNECTION_FAILED_RETRYING_BODY")),
                StringTable::text(table, QStringLiteral("LOCAL_PUSH_CONNECTION_FAILED_RETRYING_BUTTON_RETRY")),
                device.callInProgress() ? QString() : QStringLiteral("disconnect"));
        }
        if (!holdupTaskRunning()) {
            backgroundDisconnect = true;
            return;
        }
    }
    networkReconnecting = true;
    startConnectionHoldupTask();
    networkReconnectTimerSeconds = 10;
    stopReconnectCountdown();
    AlertView* alert = AlertView::fromTable(
        rootViewControllerValue, table, QStringLiteral("ALERT_COULD_NOT_CONNECT_RETRYING_TITLE"),
        formatText(StringTable::text(table, QStringLiteral("ALERT_COULD_NOT_CONNECT_RETRYING_BODY")),
                   {networkReconnectTimerSeconds}),
        QStringLiteral("ALERT_COULD_NOT_CONNECT_RETRYING_BUTTON_DISMISS"), {});
    alert->setObjectName(QStringLiteral("networkReconnectionAlert"));
    networkReconnectionAlert = alert;
    connect(alert, &AlertView::clickedButtonAtIndex, this, &ZelkAppDelegate::networkReconnectionAlertClicked);
    networkReconnectTimer.start(1000, true, [this] { networkReconnectTimerCallback(); });
}

void ZelkAppDelegate::stopReconnectCountdown() {
    networkReconnectTimer.stop();
    if (networkReconnectionAlert) {
        networkReconnectionAlert->close();
        networkReconnectionAlert->deleteLater();
        networkReconnectionAlert = nullptr;
    }
}

void ZelkAppDelegate::networkReconnectTimerCallback() {
    const int before = networkReconnectTimerSeconds;
    networkReconnectTimerSeconds = before - 1;
    if (before == 1) {
        stopReconnectCountdown();
        DeviceServices& device = DeviceServices::shared();
        if (backgroundSupported && device.applicationState() == DeviceServices::ApplicationState::Background) {
            reconnectToGandry();
        } else {
            reswitchToMain();
        }
        return;
    }
    if (!networkReconnectionAlert) {
        return;
    }
    networkReconnectionAlert->setInformativeText(
        formatText(StringTable::text(table, QStringLiteral("ALERT_COULD_NOT_CONNECT_RETRYING_BODY")),
                   {networkReconnectTimerSeconds}));
    if (!networkReconnectionAlert->isVisible() &&
        DeviceServices::shared().applicationState() == DeviceServices::ApplicationState::Active) {
        networkReconnectionAlert->show();
    }
}

void ZelkAppDelegate::networkReconnectionAlertClicked(int) {
    networkReconnectTimer.stop();
    if (networkReconnectionAlert) {
        networkReconnectionAlert->deleteLater();
        networkReconnectionAlert = nullptr;
    }
    networkReconnecting = false;
    switchToNavigation();
}

void ZelkAppDelegate::gandryTuned() {
    if (backgroundSupported && reconnectionRetryCount > 1 && Settings::sharedSettings().backgroundNotifications()) {
        const int frequency = mainViewControllerValue ? mainViewControllerValue->frequency() : 0;
        presentLocalNotification(formatText(StringTable::text(table, QStringLiteral("LOCAL_PUSH_TUNED_BODY")), {frequency}),
                                 QString(),
                                 DeviceServices::shared().callInProgress() ? QString() : QStringLiteral("connect"));
    }
    reconnectionRetryCount = 0;
    backgroundDisconnect = false;
}

void ZelkAppDelegate::presentLocalNotification(const QString& body, const QString& actionTitle, const QString& sound) {
    DeviceServices& device = DeviceServices::shared();
    if (currentLocalNotification != 0) {
        device.cancelLocalNotification(currentLocalNotification);
    }
    currentLocalNotification = device.presentLocalNotification(body, actionTitle, sound);
}

void ZelkAppDelegate::voipHandlerCallback() {
    MainViewController* screen = mainViewControllerValue;
    if (holdupTaskRunning() || screen == nullptr) {
        return;
    }
    if (screen->gandryStatus() > StatusConnecting) {
        screen->handleVoipKeepalive();
        return;
    }
    Settings& settings = Settings::sharedSettings();
    if (DeviceServices::shared().applicationState() == DeviceServices::ApplicationState::Background &&
        !settings.backgroundingEnabled()) {
        return;
    }
    if (!settings.username().isEmpty() && !settings.password().isEmpty()) {
        reconnectToGandry();
    }
}

// ---- The application's life -------------------------------------------------------------------

void ZelkAppDelegate::applicationDidBecomeActive() { applicationActiveState = true; }

void ZelkAppDelegate::applicationWillResignActive() { applicationActiveState = false; }

void ZelkAppDelegate::applicationDidEnterBackground() {
    Settings& settings = Settings::sharedSettings();
    if (backgroundSupported) {
        keepAlive->start(std::chrono::milliseconds(keepAliveMilliseconds));
    }
    MainViewController* screen = mainViewControllerValue;
    if (screen == nullptr) {
        return;
    }
    if (backgroundSupported && settings.backgroundingEnabled() && !screen->isAnonymous()) {
        screen->applicationDidEnterBackground();
    } else {
        backgroundDisconnect = true;
        screen->disconnect();
    }
}

void ZelkAppDelegate::applicationWillEnterForeground() {
    keepAlive->stop();
    if (MainViewController* screen = mainViewControllerValue) {
        if (backgroundDisconnect) {
            QTimer::singleShot(0, this, [this] { startGandryAuthentication(); });
        } else {
            screen->applicationWillEnterForeground();
        }
    }
    backgroundDisconnect = false;
}

void ZelkAppDelegate::applicationWillTerminate() {
    terminating = true;
    // A keep-alive waiting for this thread would otherwise hold the quit up.
    keepAlive->stop();
    // A countdown under way would otherwise sign in again when it runs out.
    stopReconnectCountdown();
    endHoldupTask();
    if (MainViewController* screen = mainViewControllerValue) {
        screen->disconnect();
        screen->terminate();
    }
}

bool ZelkAppDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowValue.get()) {
        switch (event->type()) {
        case QEvent::Close:
            // With a tray icon, closing the window puts the app in the background; Quit is in
            // the icon's menu.
            if (trayIcon != nullptr && !terminating) {
                event->ignore();
                windowValue->hide();
                return true;
            }
            break;
        case QEvent::WindowStateChange:
        case QEvent::Hide:
        case QEvent::Show: {
            const bool background = windowValue->isHidden() || windowValue->isMinimized();
            if (background != inBackground) {
                inBackground = background;
                if (background) {
                    applicationDidEnterBackground();
                } else {
                    applicationWillEnterForeground();
                }
            }
            break;
        }
        case QEvent::WindowActivate:
            applicationDidBecomeActive();
            break;
        case QEvent::WindowDeactivate:
            applicationWillResignActive();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

MainViewController* ZelkAppDelegate::mainViewController() const { return mainViewControllerValue; }
void ZelkAppDelegate::setMainViewController(MainViewController* value) { mainViewControllerValue = value; }
MainNavigationController* ZelkAppDelegate::navigationController() const { return navigation; }
AlertView* ZelkAppDelegate::reconnectionAlert() const { return networkReconnectionAlert; }

void ZelkAppDelegate::installTrayIcon() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    trayIcon = new QSystemTrayIcon(applicationIcon(), this);
    trayIcon->setToolTip(QStringLiteral("Zelk"));
    auto* menu = new QMenu(windowValue.get());
    menu->addAction(StringTable::text(table, QStringLiteral("TRAY_MENU_SHOW")), this, [this] { showWindow(); });
    menu->addAction(StringTable::text(table, QStringLiteral("TRAY_MENU_QUIT")), this, [] { QCoreApplication::quit(); });
    trayIcon->setContextMenu(menu);
    connect(trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
            showWindow();
        }
    });
    trayIcon->show();
}
