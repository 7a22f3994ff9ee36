#include "Classes/Services/AppLog.h"

#include "tests/support/CLogCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(AppLogTest, AMessageHoldingFormatCharactersReachesBothOutputsUnchanged) {
    TestSupport::CLogCapture errors(STDERR_FILENO);
    TestSupport::CLogCapture output(STDOUT_FILENO);
    appLog("100% %s %n");
    EXPECT_EQ(errors.text(), "100% %s %n\n");
    const std::vector<std::string> lines = output.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" DBG: 100% %s %n"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - std::string("DBG: 100% %s %n").size()), "DBG: 100% %s %n");
}

TEST(AppLogTest, ALongMessageReachesStandardErrorWholeAndTheLoggerCutsIt) {
    TestSupport::CLogCapture errors(STDERR_FILENO);
    TestSupport::CLogCapture output(STDOUT_FILENO);
    std::string message;
    for (int i = 0; i < 2000; ++i) {
        message += static_cast<char>('a' + i % 26);
    }
    appLog(QString::fromStdString(message));
    EXPECT_EQ(errors.text(), message + "\n");
    const std::vector<std::string> lines = output.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("DBG: " + message.substr(0, 1797) + "..."), std::string::npos);
    EXPECT_EQ(lines[0].find(message.substr(0, 1798)), std::string::npos);
}

TEST(AppLogTest, TextOutsideAsciiIsWrittenAsUtf8) {
    TestSupport::CLogCapture errors(STDERR_FILENO);
    appLog(QString::fromUtf8("Gr\u00fc\u00dfe \u4e2d\u6587"));
    EXPECT_EQ(errors.text(), "Gr\u00fc\u00dfe \u4e2d\u6587\n");
}

// Standard error pointed at the file of standard output while it lives, as a terminal has them.
class CSharedOutput {
public:
    CSharedOutput() : saved(::dup(STDERR_FILENO)) { ::dup2(STDOUT_FILENO, STDERR_FILENO); }
    ~CSharedOutput() {
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
    }
    CSharedOutput(const CSharedOutput&) = delete;
    CSharedOutput& operator=(const CSharedOutput&) = delete;

private:
    int saved;
};

TEST(AppLogTest, OnOneFileForBothOutputsALineIsWrittenOnceWithItsTimeStamp) {
    TestSupport::CLogCapture output(STDOUT_FILENO);
    {
        CSharedOutput shared;
        appLog("Audio session activated");
    }
    const std::vector<std::string> lines = output.lines();
    ASSERT_EQ(lines.size(), 1u) << output.text();
    EXPECT_NE(lines[0].find(" DBG: Audio session activated"), std::string::npos) << lines[0];
}

TEST(AppLogTest, TheThreadHooksHaveNoScopeToOpen) {
    void* pool = createAutoreleasePool();
    EXPECT_EQ(pool, nullptr);
    releaseAutoreleasePool(pool);
}

} // namespace
