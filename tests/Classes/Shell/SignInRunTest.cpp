// A sign-in run of the talk screen against the loopback platform: from the stored credentials
// through the authentication texts to the public view, tuned.

#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/Talk/MainViewController.h"
#include "tests/Classes/support/TalkScreenFixture.h"

#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

namespace {

TEST(SignInRunTest, AnAccountWithAStoredPasswordSignsInAndTunesTheStoredFrequency) {
    TalkScreenFixture fixture;
    Settings::sharedSettings().setChannel(123);
    ASSERT_TRUE(fixture.signIn(QStringLiteral("alice")));
    MainViewController* screen = fixture.screen();
    EXPECT_EQ(screen->gandryUsername(), "alice");
    EXPECT_EQ(screen->frequency(), 123);
    EXPECT_EQ(fixture.client()->getCurrentFrequency(), 123u);
    EXPECT_EQ(Settings::sharedSettings().channel(), 123);
    ASSERT_NE(screen->ownParticipant(), nullptr);
}

} // namespace
