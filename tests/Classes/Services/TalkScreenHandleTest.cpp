// The one handle the screens reach the talk screen through: what a handle answers while the talk
// screen runs and once it has ended, the calls it lets through, and the screens it closes when
// the talk screen ends.

#include "Classes/Services/TalkScreenHandle.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/NavigationController.h"
#include "tests/Classes/support/ScreenTestSupport.h"
#include "tests/support/QtTestSupport.h"

#include "GandryClientFriendsService.zelk.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

using TestSupport::gone;

// A talk screen that counts every question put to it. Its client is a pointer the check never
// lets anyone follow: a handle that reached it after the end would be asking a gone talk screen.
class CountingTalkScreen : public TalkScreen {
public:
    CDistributedGandryClient* gandryClient() const override {
        ++questions;
        return client;
    }
    QString gandryUsername() const override {
        ++questions;
        return QStringLiteral("alice");
    }
    int frequency() const override {
        ++questions;
        return 123;
    }
    void resetMWI() override { ++questions; }
    void tuneToFrequency(int) override { ++questions; }
    void startAuthentication() override { ++questions; }
    void setGandryPassword(const QString&) override { ++questions; }

    CDistributedGandryClient* client = nullptr;
    mutable int questions = 0;
};

TEST(TalkScreenHandleTest, EveryCopyReachesTheTalkScreenUntilItEndsAndNothingAfterwards) {
    CountingTalkScreen talk;
    auto life = std::make_unique<TalkScreenLife>(&talk);
    const TalkScreenHandle taken = TalkScreenHandle::current();
    const TalkScreenHandle copy = taken;
    EXPECT_TRUE(copy.isLive());
    EXPECT_EQ(copy.gandryUsername(), "alice");
    EXPECT_EQ(copy.frequency(), 123);
    EXPECT_EQ(talk.questions, 2);

    life->end();
    talk.questions = 0;
    for (const TalkScreenHandle& handle : {taken, copy, TalkScreenHandle::current(), TalkScreenHandle()}) {
        EXPECT_FALSE(handle.isLive());
        EXPECT_EQ(handle.gandryClient(), nullptr);
        EXPECT_EQ(handle.friendsController(), nullptr);
        EXPECT_EQ(handle.modalAudioController(), nullptr);
        EXPECT_EQ(handle.gandryUsername(), QString());
        EXPECT_EQ(handle.frequency(), 0);
        handle.resetMWI();
        handle.tuneToFrequency(200);
        handle.startAuthentication();
        handle.setGandryPassword(QStringLiteral("secret"));
    }
    EXPECT_EQ(talk.questions, 0) << "an ended talk screen is never asked again";

    // The next talk screen is a new one; the old handles stay empty.
    CountingTalkScreen next;
    TalkScreenLife nextLife(&next);
    EXPECT_TRUE(TalkScreenHandle::current().isLive());
    EXPECT_EQ(TalkScreenHandle::current().frequency(), 123);
    EXPECT_FALSE(taken.isLive());
    // A life that ends out of turn leaves the running one current.
    life.reset();
    EXPECT_TRUE(TalkScreenHandle::current().isLive());
}

TEST(TalkScreenHandleTest, ACallThroughAnEndedHandleSendsNothingAndIsAnsweredFalse) {
    CountingTalkScreen talk;
    TalkScreenLife life(&talk);
    const TalkScreenHandle handle = life.handle();
    life.end();
    bool called = false;
    EXPECT_FALSE(callService(&CDistributedGandryClient::getGandryClientFriendsService, handle,
                             [&](CGandryClientFriendsService&, CRpcEndPoint*) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_EQ(talk.questions, 0);
    // A running talk screen without a client is no better.
    CountingTalkScreen clientless;
    TalkScreenLife running(&clientless);
    EXPECT_FALSE(callService(&CDistributedGandryClient::getGandryClientFriendsService, running.handle(),
                             [&](CGandryClientFriendsService&, CRpcEndPoint*) { called = true; }));
    EXPECT_FALSE(called);
}

// Every way a screen is shown over the talk screen, and what closing it takes.
TEST(TalkScreenHandleTest, EndingClosesEveryScreenGivenToItHoweverItIsShown) {
    struct Case {
        const char* name;
        // Shows the screen over the presenter (a stand-in for the root view); answers what must
        // go with it.
        std::function<QWidget*(QWidget* presenter, QWidget* screen)> show;
    };
    const Case cases[] = {
        {"presented on its own",
         [](QWidget* presenter, QWidget* screen) {
             ModalPresentation::present(presenter, screen, false);
             return screen;
         }},
        {"inside a presented navigation",
         [](QWidget* presenter, QWidget* screen) {
             auto* navigation = new NavigationController(new QWidget);
             ModalPresentation::present(presenter, navigation, false);
             navigation->pushViewController(screen, false);
             return static_cast<QWidget*>(navigation);
         }},
        {"presented over a presented screen",
         [](QWidget* presenter, QWidget* screen) {
             auto* below = new QWidget;
             ModalPresentation::present(presenter, below, false);
             ModalPresentation::present(below, screen, false);
             return below;
         }},
        {"a window of its own",
         [](QWidget*, QWidget* screen) {
             screen->setAttribute(Qt::WA_DeleteOnClose);
             screen->show();
             return screen;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget root;
        root.resize(320, 480);
        root.show();
        CountingTalkScreen talk;
        TalkScreenLife life(&talk);
        auto* screen = new QWidget;
        QPointer<QWidget> outer = c.show(&root, screen);
        QPointer<QWidget> shown = screen;
        life.handle().closeWithTalkScreen(screen);
        ASSERT_TRUE(screen->isVisible());

        life.end();
        EXPECT_FALSE(!shown.isNull() && shown->isVisible()) << "closed at once, before anything else goes";
        EXPECT_EQ(ModalPresentation::presentedViewController(&root), nullptr);
        EXPECT_TRUE(gone(shown));
        EXPECT_TRUE(gone(outer));
    }
}

TEST(TalkScreenHandleTest, AScreenGivenAfterTheEndClosesAndOneWithoutATalkScreenStays) {
    QWidget root;
    root.resize(320, 480);
    root.show();
    CountingTalkScreen talk;
    TalkScreenLife life(&talk);
    const TalkScreenHandle handle = life.handle();
    life.end();
    auto* late = new QWidget;
    ModalPresentation::present(&root, late, false);
    QPointer<QWidget> lateScreen = late;
    handle.closeWithTalkScreen(late);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return gone(lateScreen); }, std::chrono::seconds(5)));

    // Opened where no talk screen ever ran (a sign-in page, a check): nothing closes it.
    auto* unrelated = new QWidget;
    ModalPresentation::present(&root, unrelated, false);
    TalkScreenHandle().closeWithTalkScreen(unrelated);
    QCoreApplication::processEvents();
    EXPECT_FALSE(gone(QPointer<QWidget>(unrelated)));
    EXPECT_TRUE(unrelated->isVisible());
    delete unrelated;
}

} // namespace
