// zelk: the app in one window, its delegate made in code.
//
//     zelk [--minimized]
//
// --minimized starts the app in the background (its window minimised).

#include "Classes/Shell/ZelkAppDelegate.h"

#include <QtCore/QCommandLineParser>
#include <QtWidgets/QApplication>

#include <csignal>

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zelk"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Zelk push-to-talk client"));
    parser.addHelpOption();
    const QCommandLineOption minimized(QStringLiteral("minimized"), QStringLiteral("Start in the background."));
    parser.addOption(minimized);
    parser.process(application);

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
