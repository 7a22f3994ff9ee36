// zelk: the app in one window, its delegate made in code.
//
//     zelk [--background] [--push JSON] [URL]
//
// --background starts the app in the background (its window minimised), as autostart does.
// URL is an address to open ("zelk:?tune#123"); --push hands the app a push payload. When the
// program already runs, a later start hands it the address, the payload or (with neither) the
// request to show its window, and exits.

#include "Classes/Services/PlainTextLabels.h"
#include "Classes/Services/Settings.h"
#include "Classes/Shell/InstanceChannel.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/WebPage/WebViewController.h"
#include "Classes/WebPage/WebViewPresenters.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QJsonDocument>
#include <QtWidgets/QApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    WebViewController::registerSchemes();
    // The web engine's pages share the window's drawing contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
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

    // A first start leaves the settings file with every key and its default, for a user to edit.
    Settings::sharedSettings().writeDefaultsOnFirstStart();
    ZelkAppDelegate delegate;
    InstanceChannel channel(socketPath);
    QObject::connect(&channel, &InstanceChannel::messageReceived, &delegate,
                     [&delegate](const InstanceMessage& received) { delegate.handleInstanceMessage(received); });
    channel.listen();
    // Facebook's pages, the in-app pages, the support screen and the settings menu.
    WebViewPresenters::install(delegate);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    if (!delegate.didFinishLaunching(options)) {
        return 1;
    }
    return application.exec();
}
