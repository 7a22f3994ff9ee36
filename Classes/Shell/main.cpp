// zelk: the app in one window, its delegate made in code.
//
//     zelk [--minimized]
//
// --minimized starts the app in the background (its window minimised).

#include "Classes/Services/StringTable.h"
#include "Classes/Shell/RootViewController.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/WebPage/FacebookWebPage.h"
#include "Classes/WebPage/WebViewController.h"

#include <QtCore/QCommandLineParser>
#include <QtWidgets/QApplication>

#include <csignal>

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    WebViewController::registerSchemes();
    // The web engine's pages share the window's drawing contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zelk"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Zelk push-to-talk client"));
    parser.addHelpOption();
    const QCommandLineOption minimized(QStringLiteral("minimized"), QStringLiteral("Start in the background."));
    parser.addOption(minimized);
    parser.process(application);

    // Facebook's login and dialog pages show in the app's web page.
    FacebookWebPage::install();
    ZelkAppDelegate delegate;
    // The talk screen's in-app pages (the activation help) live in the web page's library.
    ZelkAppDelegate::setWebPagePresenter(
        [&delegate](const QString& titleKey, const QString& destination, const QString& source) -> QWidget* {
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
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    ZelkLaunchOptions options;
    options.background = parser.isSet(minimized);
    if (!delegate.didFinishLaunching(options)) {
        return 1;
    }
    return application.exec();
}
