// zelk: the app in one window, its delegate made in code.
//
//     zelk [--background] [--push JSON] [URL]
//
// --background starts the app in the background (its window minimised), as autostart does.
// URL is an address to open ("zelk:?tune#123"); --push hands the app a push payload. When the
// program already runs, a later start hands it the address, the payload or (with neither) the
// request to show its window, and exits.

#include "Classes/Services/PlainTextLabels.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Shell/FlipsideStartViewController.h"
#include "Classes/Shell/InstanceChannel.h"
#include "Classes/Shell/RootViewController.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/Support/SupportViewController.h"
#include "Classes/Talk/MainViewController.h"
#include "Classes/WebPage/FacebookWebPage.h"
#include "Classes/WebPage/WebEngineCheck.h"
#include "Classes/WebPage/WebEngineStart.h"
#include "Classes/WebPage/WebViewController.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QJsonDocument>
#include <QtWidgets/QApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    WebEngineStart::beforeApplication();
    QApplication application(argc, argv);
    PlainTextLabels::install(&application);
    QApplication::setApplicationName(QStringLiteral("zelk"));
    // The desktop finds the window's entry, and so its icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("zelk"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Zelk push-to-talk client"));
    parser.addHelpOption();
    const QCommandLineOption background(QStringLiteral("background"), QStringLiteral("Start in the background."));
    parser.addOption(background);
    const QCommandLineOption push(QStringLiteral("push"), QStringLiteral("Hand the app a push payload."),
                                  QStringLiteral("JSON"));
    parser.addOption(push);
    parser.addPositionalArgument(QStringLiteral("URL"), QStringLiteral("An address to open."), QStringLiteral("[URL]"));
    parser.process(application);

    InstanceMessage message;
    ZelkLaunchOptions options;
    options.background = parser.isSet(background);
    if (!parser.positionalArguments().isEmpty()) {
        options.url = parser.positionalArguments().constFirst();
        message.kind = InstanceMessage::Kind::Open;
        message.url = QUrl(options.url);
    } else if (parser.isSet(push)) {
        const QJsonDocument payload = QJsonDocument::fromJson(parser.value(push).toUtf8());
        if (!payload.isObject()) {
            std::fprintf(stderr, "zelk: --push takes a JSON object\n");
            return 2;
        }
        options.remoteNotification = payload.object();
        message.kind = InstanceMessage::Kind::Push;
        message.payload = payload.object();
    }
    const QString socketPath = InstanceChannel::defaultPath();
    if (InstanceChannel::send(socketPath, message)) {
        return 0;
    }

    // Facebook's login and dialog pages show in the app's web page.
    FacebookWebPage::install();
    ZelkAppDelegate delegate;
    InstanceChannel channel(socketPath);
    QObject::connect(&channel, &InstanceChannel::messageReceived, &delegate,
                     [&delegate](const InstanceMessage& received) { delegate.handleInstanceMessage(received); });
    channel.listen();
    // The talk screen's in-app pages (the activation help) live in the web page's library.
    ZelkAppDelegate::setWebPagePresenter(
        [&delegate](const QString& titleKey, const QString& destination, const QString& source) -> QWidget* {
            if (!WebEngineCheck::canOpenPages(delegate.rootViewController())) {
                return nullptr;
            }
            auto* page = new WebViewController(QStringLiteral("ModalWebView"));
            page->setWindowTitle(StringTable::text(QStringLiteral("MainViewController"), titleKey));
            page->setDestination(destination);
            page->setSource(source);
            page->setAuthParams(true);
            page->setShowDoneButton(true);
            QObject::connect(page, &WebViewController::dismissed, &delegate,
                             [&delegate] { delegate.rootViewController()->dismissModalViewController(true); });
            return page;
        });
    // A push's page: no account parameters, its web id as the one extra parameter.
    ZelkAppDelegate::setPushPagePresenter([&delegate](const QString& webId) -> QWidget* {
        if (!WebEngineCheck::canOpenPages(delegate.rootViewController())) {
            return nullptr;
        }
        auto* page = new WebViewController(QStringLiteral("ModalWebView"));
        page->setWindowTitle(StringTable::text(QStringLiteral("ZelkAppDelegate"), QStringLiteral("WEB_VIEW_PUSH_TITLE")));
        page->setDestination(QStringLiteral("push-web"));
        page->setSource(QStringLiteral("push"));
        page->setAuthParams(false);
        page->setExtraParameters({{QStringLiteral("web-id"), webId}});
        page->setShowDoneButton(true);
        QObject::connect(page, &WebViewController::dismissed, &delegate,
                         [&delegate] { delegate.rootViewController()->dismissModalViewController(true); });
        return page;
    });
    // The talk screen's support entry opens the support page, which lives there too.
    MainViewController::setSupportScreenMaker([] { return new SupportViewController; });
    // The settings' root menu opens pages of the web page's library.
    MainViewController::setSettingsMenuMaker([] { return new FlipsideStartViewController; });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    if (!delegate.didFinishLaunching(options)) {
        return 1;
    }
    return application.exec();
}
