// The program: one window of the app, its delegate made in code.

#include "Classes/Shell/ZelkAppDelegate.h"

#include <QtWidgets/QApplication>

#include <csignal>

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    ZelkAppDelegate delegate;
    if (!delegate.didFinishLaunching()) {
        return 1;
    }
    return application.exec();
}
