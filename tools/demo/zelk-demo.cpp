// zelk-demo: the app and the loopback test platform in one process, on settings of its own in
// a temporary folder, signed in as a guest on frequency 100, where the participant "echo"
// speaks every 30 seconds and repeats what it heard. Close the window, press Ctrl-C or send it
// SIGTERM to end it: the temporary folder goes with it.

#include "Classes/Services/PlainTextLabels.h"
#include "Classes/WebPage/FacebookWebPage.h"
#include "tools/demo/CQuitOnSignals.h"
#include "tools/demo/CZelkDemo.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "zelk-demo: no temporary folder\n");
        return 1;
    }
    // Fresh settings, data and key store, so nothing of the user's own is read or changed.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "ZELK_HOME"}) {
        qputenv(name, (folder.path() + QLatin1Char('/') + QString::fromLatin1(name)).toUtf8());
    }
    QApplication application(argc, argv);
    PlainTextLabels::install(&application);
    const CQuitOnSignals quitOnSignals({SIGINT, SIGTERM, SIGHUP});
    // The platform's Facebook login and dialogs show in the app's web page.
    FacebookWebPage::install();
    CZelkDemo demo;
    if (!demo.start()) {
        return 1;
    }
    std::printf("zelk-demo: platform on 127.0.0.1:%u, signed in as a guest; close the window or press Ctrl-C to end\n",
                static_cast<unsigned>(demo.platform().controlPort()));
    std::fflush(stdout);
    const int result = application.exec();
    // Ended by a signal: the shell's usual status for it, once everything is cleaned up.
    return quitOnSignals.received() != 0 ? 128 + quitOnSignals.received() : result;
}
