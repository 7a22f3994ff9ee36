// The zelk-demo program as a user runs and ends it: whichever way it ends, its temporary folder
// (settings, key store, the platform's CA) goes with it.

#include "tests/Platform/CTemporaryFolder.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

#include <csignal>

#include <signal.h>

namespace {

TEST(ZelkDemoProgramTest, EndedByASignalItRemovesItsTemporaryFolder) {
    const struct {
        const char* name;
        int signalNumber;
    } cases[] = {{"Ctrl-C", SIGINT}, {"SIGTERM", SIGTERM}, {"a closed terminal", SIGHUP}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TestSupport::CTemporaryFolder temporary;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), QString::fromStdString(temporary.path()));
        environment.insert(QStringLiteral("ZELK_AUDIO"), QStringLiteral("virtual"));
        // The program's own leaks are not this test's matter; its exit status is.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        QProcess demo;
        demo.setProcessEnvironment(environment);
        demo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        demo.start(QStringLiteral(ZELK_DEMO_PROGRAM), {});
        ASSERT_TRUE(demo.waitForStarted(30000));
        QByteArray output;
        while (!output.contains("zelk-demo: platform on") && demo.state() == QProcess::Running) {
            demo.waitForReadyRead(1000);
            output += demo.readAllStandardOutput();
        }
        ASSERT_TRUE(output.contains("zelk-demo: platform on")) << output.toStdString();
        // The demo's folder and the platform's are there while it runs.
        ASSERT_FALSE(
            QDir(QString::fromStdString(temporary.path())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

        ::kill(static_cast<pid_t>(demo.processId()), test.signalNumber);
        ASSERT_TRUE(demo.waitForFinished(120000));
        EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(demo.exitCode(), 128 + test.signalNumber);
        EXPECT_EQ(QDir(QString::fromStdString(temporary.path())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList());
    }
}

} // namespace
