// The main of every test program of the app: GoogleTest with a QApplication. The programs run
// through qt-test-env.sh (CTest does so), which gives each run its own configuration, data,
// key store and runtime folders and the offscreen platform; without those the program refuses
// to run, so that no test ever touches a user's own files or keyring.
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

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
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
