// zelk-demo: the app and the loopback test platform in one process, on settings of its own in
// a temporary folder, signed in as a guest on frequency 100, where the participant "echo"
// speaks every 30 seconds and repeats what it heard. The platform plays the web API too (its
// mails, such as a new account's activation link, are printed here) and serves the in-app pages.
// Close the window, press Ctrl-C or send it SIGTERM to end it: the temporary folder goes with it.

#include "Classes/Services/PlainTextLabels.h"
#include "Classes/WebPage/WebEngineStart.h"
#include "Classes/WebPage/WebViewPresenters.h"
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
    // The web engine's schemes and shared drawing context, the context made with the first page.
    WebEngineStart::beforeApplication();
    QApplication application(argc, argv);
    PlainTextLabels::install(&application);
    const CQuitOnSignals quitOnSignals({SIGINT, SIGTERM, SIGHUP});
    TestPlatform::CPlatformOptions options = CZelkDemo::defaultOptions();
    // Nothing is mailed: what would be sent is shown here (on the platform's thread).
    options.mailbox = [](const std::string& address, const std::string& subject, const std::string& text) {
        std::printf("zelk-demo: mail to %s: %s: %s\n", address.c_str(), subject.c_str(), text.c_str());
        std::fflush(stdout);
    };
    CZelkDemo demo(options);
    if (!demo.start([](ZelkAppDelegate& delegate) { WebViewPresenters::install(delegate); })) {
        return 1;
    }
    std::printf("zelk-demo: platform on 127.0.0.1:%u, web API %s, signed in as a guest; close the window or press "
                "Ctrl-C to end\n",
                static_cast<unsigned>(demo.platform().controlPort()), demo.platform().webApiBase().c_str());
    std::fflush(stdout);
    const int result = application.exec();
    // Ended by a signal: the shell's usual status for it, once everything is cleaned up.
    return quitOnSignals.received() != 0 ? 128 + quitOnSignals.received() : result;
}
