// Whether the web engine can start, judged before anything creates it, and what the user sees
// where it cannot: opening a page must never end the app. This program never sets the engine's
// sandbox switches: run as root, as in CI, a page that reached the engine would end it.

#include "Classes/Services/AlertView.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Shell/FlipsideStartViewController.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/Support/SupportViewController.h"
#include "Classes/WebPage/WebEngineCheck.h"
#include "Classes/WebPage/WebViewController.h"
#include "tests/Platform/CTemporaryFolder.h"
#include "tests/support/QtTestSupport.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <unistd.h>

namespace {

using WebEngineCheck::Conditions;
using WebEngineCheck::Problem;

QString pageText(const char* key) { return StringTable::text(QStringLiteral("WebViewController"), QString::fromLatin1(key)); }

TEST(WebEngineCheckTest, TheProblemFollowsTheUserTheSandboxSwitchesTheKernelAndTheHelper) {
    const struct {
        const char* name;
        Conditions conditions;
        Problem problem;
    } cases[] = {
        {"a user with namespaces", {false, false, true, true}, Problem::None},
        {"root", {true, false, true, true}, Problem::RunningAsRoot},
        {"root with the sandbox switched off", {true, true, true, true}, Problem::None},
        {"a user without namespaces", {false, false, false, true}, Problem::NoSandbox},
        {"a user without namespaces, the sandbox switched off", {false, true, false, true}, Problem::None},
        {"no helper program", {false, false, true, false}, Problem::NoHelper},
        {"root without the helper program", {true, false, true, false}, Problem::NoHelper},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(WebEngineCheck::problemFor(test.conditions), test.problem);
        EXPECT_EQ(WebEngineCheck::problemText(test.problem).isEmpty(), test.problem == Problem::None);
    }
}

TEST(WebEngineCheckTest, TheProcesssConditionsComeFromItsUserAndEnvironment) {
    TestSupport::CTemporaryFolder folder;
    const std::string helper = folder.path() + "/QtWebEngineProcess";
    ASSERT_EQ(::symlink("/bin/true", helper.c_str()), 0);
    const struct {
        const char* name;
        std::optional<std::string> disable;
        std::optional<std::string> flags;
        std::optional<std::string> helperPath;
        bool switchedOff;
        bool helperFound;
    } cases[] = {
        {"nothing set", std::nullopt, std::nullopt, std::nullopt, false, true},
        {"the switch set", std::string("1"), std::nullopt, std::nullopt, true, true},
        {"--no-sandbox among the flags", std::nullopt, std::string("--disable-gpu --no-sandbox"), std::nullopt, true, true},
        {"another flag only", std::nullopt, std::string("--no-sandboxes --disable-gpu"), std::nullopt, false, true},
        {"a helper configured", std::nullopt, std::nullopt, helper, false, true},
        {"a missing helper configured", std::nullopt, std::nullopt, folder.path() + "/missing", false, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TestSupport::CEnvironmentGuard disable("QTWEBENGINE_DISABLE_SANDBOX", test.disable);
        TestSupport::CEnvironmentGuard flags("QTWEBENGINE_CHROMIUM_FLAGS", test.flags);
        TestSupport::CEnvironmentGuard helperPath("QTWEBENGINEPROCESS_PATH", test.helperPath);
        const Conditions conditions = WebEngineCheck::currentConditions();
        EXPECT_EQ(conditions.root, ::geteuid() == 0);
        EXPECT_EQ(conditions.sandboxSwitchedOff, test.switchedOff);
        EXPECT_EQ(conditions.helperFound, test.helperFound);
        // The namespace is only tried where the sandbox would need it.
        if (conditions.root || conditions.sandboxSwitchedOff) {
            EXPECT_TRUE(conditions.userNamespaces);
        }
    }
}

// The in-app pages a user opens from a screen: where the engine cannot start, an alert says why
// and the screen stays; no page and no engine is made.
TEST(WebEngineCheckTest, APageTheEngineCannotShowGivesAnAlertAndTheAppGoesOn) {
    TestSupport::CEnvironmentGuard disable("QTWEBENGINE_DISABLE_SANDBOX", std::nullopt);
    TestSupport::CEnvironmentGuard flags("QTWEBENGINE_CHROMIUM_FLAGS", std::nullopt);
    // As root the process's own conditions are the ones at stake; any other user is judged as
    // root would be.
    if (::geteuid() != 0) {
        WebEngineCheck::setConditionsForTesting(Conditions{true, false, true, true});
    }
    struct Screen {
        const char* name;
        std::function<QWidget*()> make;
        const char* button;
    };
    const Screen screens[] = {
        {"Help in the settings menu", [] { return new FlipsideStartViewController(TalkScreenHandle()); }, "helpButton"},
        {"Feedback in Support", [] { return new SupportViewController; }, "feedbackButton"},
    };
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.name);
        std::unique_ptr<QWidget> shown(screen.make());
        shown->resize(320, 568);
        shown->show();
        auto* button = shown->findChild<QPushButton*>(QString::fromLatin1(screen.button));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        AlertView* alert = nullptr;
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            alert = shown->findChild<AlertView*>(QStringLiteral("webEngineAlert"));
            return alert != nullptr && alert->isVisible();
        }));
        EXPECT_EQ(alert->text(), pageText("ALERT_WEB_ENGINE_TITLE"));
        EXPECT_EQ(alert->informativeText(), pageText("ALERT_WEB_ENGINE_ROOT_BODY"));
        EXPECT_TRUE(shown->findChildren<WebViewController*>().isEmpty());
        for (QWidget* window : QApplication::topLevelWidgets()) {
            EXPECT_EQ(qobject_cast<WebViewController*>(window), nullptr);
        }
        const QPointer<AlertView> answered = alert;
        alert->clickButtonAtIndex(0);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return answered == nullptr || !answered->isVisible(); }));
        EXPECT_TRUE(shown->isVisible());
    }
    WebEngineCheck::setConditionsForTesting(std::nullopt);
}

// A page asked for without a screen to hold the alert (Facebook's, from whichever window is
// active, or none) gets it over the app's window.
TEST(WebEngineCheckTest, WithoutAParentTheAlertComesOverTheAppsWindow) {
    WebEngineCheck::setConditionsForTesting(Conditions{true, false, true, true});
    {
        ZelkAppDelegate delegate;
        ASSERT_TRUE(delegate.didFinishLaunching());
        EXPECT_FALSE(WebEngineCheck::canOpenPages(nullptr));
        auto* alert = delegate.window()->findChild<AlertView*>(QStringLiteral("webEngineAlert"));
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return alert->isVisible(); }));
        alert->clickButtonAtIndex(0);
    }
    WebEngineCheck::setConditionsForTesting(std::nullopt);
}

} // namespace
