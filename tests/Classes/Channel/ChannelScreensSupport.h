#pragma once

// The owner of frequency 300 signed in and tuned on the loopback platform, with a settings
// navigation (a stacked widget) to push the channel screens onto.

#include "Classes/Channel/ChannelScreenSupport.h"
#include "Classes/Services/PendingRequestViewController.h"
#include "tests/Classes/support/StandInTalkScreen.h"
#include "tests/Client/ClientTestSupport.h"
#include "tests/support/QtTestSupport.h"

#include <QtTest/QTest>
#include "Classes/Services/NavigationController.h"

#include <gtest/gtest.h>

#include <sstream>

namespace ChannelScreenTests {

inline constexpr uint32_t frequency = 300;

inline TestPlatform::CPlatformOptions options() {
    TestPlatform::CPlatformOptions result = ClientTests::CClientFixture::quietOptions();
    std::istringstream accounts("account owner pw id=1\n"
                                "account ann pw\naccount Bob pw\naccount cy pw\naccount dee pw\naccount eve pw\n"
                                "owner owner 300\n");
    result.accounts = TestPlatform::CAccountBook::parse(accounts);
    return result;
}

// Connects, signs in with the account and tunes the frequency.
inline ::testing::AssertionResult signInAndTune(ClientTests::CClientFixture& fixture, const char* username,
                                                uint32_t tuned) {
    if (!fixture.connect()) {
        return ::testing::AssertionFailure() << "no connection";
    }
    const size_t from = fixture.log.statusCount();
    if (fixture.client->registerAccount(username, "pw", "com.orvane.zelk", "", "udid2", "CET", "en_GB", "en", 3600) !=
            1 ||
        !fixture.log.waitForStatus(StatusRegistered, from)) {
        return ::testing::AssertionFailure() << "not signed in";
    }
    if (!fixture.tune(tuned)) {
        return ::testing::AssertionFailure() << "not tuned";
    }
    return ::testing::AssertionSuccess();
}

// The overlay is down and no fade runs.
inline bool overlayRemoved(PendingRequestViewController* bridge) {
    return bridge->view()->parentWidget() == nullptr && !bridge->view()->isVisible();
}

class CChannelScreenFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(signInAndTune(fixture, "owner", frequency));
        talkScreen.client = fixture.client.get();
        talkScreen.displayedFrequency = static_cast<int>(frequency);
        root = new QWidget;
        navigation = makeNavigation(root);
        navigation->resize(320, 480);
        navigation->show();
        navigation->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(navigation.get()));
    }

    // The navigation the screens are pushed onto, with its root screen.
    virtual std::unique_ptr<NavigationController> makeNavigation(QWidget* rootScreen) {
        return std::make_unique<NavigationController>(rootScreen);
    }
    // Pushes the screen onto the navigation.
    template <class T> T* open(T* screen) {
        ScreenNavigation::push(root, screen);
        return screen;
    }

    size_t calls(const std::string& service, uint32_t method) const {
        return ClientTests::requestsAt(fixture.platform, service, method).size();
    }
    // The requests of one method, decoded.
    template <class TRequest> std::vector<TRequest> requests(const std::string& service, uint32_t method) const {
        std::vector<TRequest> decoded;
        for (const auto& entry : ClientTests::requestsAt(fixture.platform, service, method)) {
            TRequest request;
            request.ParseFromString(entry.rpc.payload);
            decoded.push_back(request);
        }
        return decoded;
    }
    // Waits until the method was called `count` times and the screen's overlay is down.
    bool settled(PendingRequestViewController* bridge, const std::string& service, uint32_t method, size_t count) {
        return TestSupport::waitUntil([&] { return calls(service, method) >= count && overlayRemoved(bridge); });
    }
    void script(const std::string& service, uint32_t method, TestPlatform::CScriptedAnswer::CAction action,
                uint32_t remoteCode = 0) {
        TestPlatform::CScriptedAnswer answer;
        answer.service = service;
        answer.method = static_cast<int>(method);
        answer.action = action;
        answer.remoteExceptionCode = remoteCode;
        fixture.platform.scriptAnswer(answer);
    }
    bool onTop(QWidget* screen) const { return navigation->topViewController() == screen; }
    // Waits until the screen has left the navigation.
    template <class T> bool left(const QPointer<T>& screen) const {
        return TestSupport::waitUntil(
            [&] { return screen.isNull() || !navigation->viewControllers().contains(screen.data()); });
    }

    ClientTests::CClientFixture fixture{options()};
    StandInTalkScreen talkScreen;
    std::unique_ptr<NavigationController> navigation;
    QWidget* root = nullptr;
};

} // namespace ChannelScreenTests
