// The friends and Twitter screens presented over another: each paints its own dark background,
// so that nothing of the screen below shows through and the lists' white rows read.
#include "Classes/Services/FriendsController.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Talk/AlertsViewController.h"
#include "Classes/Social/AllFriendsManagerViewController.h"
#include "Classes/Social/FriendsFacebookViewController.h"
#include "Classes/Social/FriendsLookupViewController.h"
#include "Classes/Social/FriendsManagerViewController.h"
#include "Classes/Social/ManageFriendsViewController.h"
#include "Classes/Social/RemoveIgnoresViewController.h"
#include "Classes/Social/SelectFriendsViewController.h"
#include "Classes/Social/TwitterMessageViewController.h"
#include "Classes/Social/TwitterSignInViewController.h"

#include "tests/Classes/support/ScreenshotTestSupport.h"
#include "tests/support/QtTestSupport.h"

#include <QtGui/QImage>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(SocialScreensLook, PresentedOverAnotherScreenNothingOfItShows) {
    const struct {
        const char* name;
        std::function<QWidget*()> make;
    } screens[] = {
        {"ManageFriendsViewController", [] { return new ManageFriendsViewController; }},
        {"AllFriendsManagerViewController", [] { return new AllFriendsManagerViewController; }},
        {"FriendsManagerViewController", [] { return new FriendsManagerViewController; }},
        {"FriendsLookupViewController", [] { return new FriendsLookupViewController; }},
        {"FriendsFacebookViewController", [] { return new FriendsFacebookViewController; }},
        {"RemoveIgnoresViewController", [] { return new RemoveIgnoresViewController; }},
        {"SelectFriendsViewController", [] { return new SelectFriendsViewController; }},
        {"TwitterSignInViewController", [] { return new TwitterSignInViewController; }},
        {"TwitterMessageViewController", [] { return new TwitterMessageViewController; }},
    };
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.name);
        // A screen below of a colour no screen uses.
        QWidget below;
        TestSupport::showProbeBackdrop(below, QSize(320, 480));
        QWidget* shown = screen.make();
        ModalPresentation::present(&below, shown, false);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return shown->isVisible(); }));
        EXPECT_EQ(TestSupport::probePixels(below.grab().toImage()), 0);
        // Its own palette names light text on a dark ground for the lists it holds.
        EXPECT_GT(qGray(shown->palette().color(QPalette::Text).rgb()), 200);
        EXPECT_LT(qGray(shown->palette().color(QPalette::Base).rgb()), 60);
        ModalPresentation::dismiss(shown, false);
    }
}

} // namespace
