// zelk-demo's run: the app and the platform in one process reach tuned on frequency 100 as a
// guest, and the participant "echo"'s greeting reaches the floor player and the speaker of a
// virtual sound device.

#include "Classes/Audio/AUAudioController.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/Settings.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/Talk/MainViewController.h"
#include "Client/CDistributedGandryClient.h"
#include "Platform/Audio/CAudioEngine.h"
#include "Platform/Audio/CVirtualAudioDevice.h"
#include "QXAudio/CAUPlayer.h"
#include "tests/Classes/support/FakeDeviceServices.h"
#include "tests/Platform/CTemporaryFolder.h"
#include "tests/support/QtTestSupport.h"
#include "tools/demo/CZelkDemo.h"

#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

TEST(ZelkDemoTest, ReachesTunedAsAGuestAndTheGreetingIsHeard) {
    TestSupport::CTemporaryFolder home;
    TestSupport::CEnvironmentGuard zelkHome("ZELK_HOME", home.path());
    CVirtualAudioDevice device(48000, 480, CVirtualAudioDevice::ModeRealTime);
    CAudioEngine::setDevice(&device);
    FakeDeviceServices deviceServices;
    {
        TestPlatform::CPlatformOptions options = CZelkDemo::defaultOptions();
        options.demoGreetingPeriod = std::chrono::milliseconds(500);
        CZelkDemo demo(options);
        ASSERT_TRUE(demo.start());
        auto screen = [&] { return demo.delegate()->mainViewController(); };
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            return screen() != nullptr && screen()->gandryStatus() == StatusTuned &&
                   screen()->pttPublicState() == MainViewController::PublicIdle;
        }));
        EXPECT_TRUE(screen()->isAnonymous());
        EXPECT_EQ(screen()->frequency(), 100);
        EXPECT_EQ(Settings::sharedSettings().password(), "");
        // A guest has no friends list: nothing tells it the list failed to load.
        TestSupport::waitUntil([] { return false; }, std::chrono::milliseconds(300));
        for (QWidget* window : QApplication::topLevelWidgets()) {
            EXPECT_FALSE(window->isVisible() && qobject_cast<AlertView*>(window) != nullptr)
                << qobject_cast<AlertView*>(window)->informativeText().toStdString();
        }
        for (AlertView* alert : demo.delegate()->window()->findChildren<AlertView*>()) {
            EXPECT_FALSE(alert->isVisible()) << alert->informativeText().toStdString();
        }

        // The greeting's tones are decoded and played.
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            const std::vector<std::int16_t> heard = device.getSpeakerSamples();
            return std::any_of(heard.begin(), heard.end(), [](std::int16_t sample) { return std::abs(sample) > 2000; });
        }));
        EXPECT_NE(screen()->audioController()->getFloorPlayer(), nullptr);
    }
    CAudioEngine::setDevice(nullptr);
}

} // namespace
