// The main of every test program of the app: GoogleTest with a QApplication. The programs run
// through qt-test-env.sh (CTest does so), which gives each run its own configuration, data,
// key store and runtime folders and the offscreen platform; without those the program refuses
// to run, so that no test ever touches a user's own files or keyring.
#include "Classes/Services/PlainTextLabels.h"

#include <QtWidgets/QApplication>

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    for (const char* name : {"ZELK_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) {
            std::fprintf(stderr, "%s is not set: run the test through ctest or tests/support/qt-test-env.sh\n", name);
            return 2;
        }
    }
    // OpenSSL would otherwise tear its library state down from an exit handler, and with it the
    // hooks that free a thread's own state (error queue, random generators) when the thread
    // ends. Qt's network thread is detached: QThread::wait() returns before the thread has
    // actually ended, so when the process exits it may still be winding down, and its OpenSSL
    // state, no longer freed by anyone, then shows as a leak at exit. Keeping the library state
    // for the process's whole life lets that thread always free its own.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    // As in the program: labels show their texts as typed.
    PlainTextLabels::install(&application);
    return RUN_ALL_TESTS();
}
