// zelk: the app in one window, its delegate made in code.
//
//     zelk [--minimized]
//
// --minimized starts the app in the background (its window minimised).

#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/WebPage/FacebookWebPage.h"

#include <QtCore/QCommandLineParser>
#include <QtWidgets/QApplication>

#include <csignal>

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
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
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    ZelkLaunchOptions options;
    options.background = parser.isSet(minimized);
    if (!delegate.didFinishLaunching(options)) {
        return 1;
    }
    return application.exec();
}
