// The navigation stack with its bar, modal layers, and the modal navigation of the settings
// with Done and its closing on a lost connection.

#include "Classes/Services/NavigationController.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/NavigationItem.h"
#include "Classes/Services/NotificationCenter.h"
#include "Classes/Shell/FlipsideViewController.h"
#include "Classes/Shell/NavigationAwareDelegate.h"
#include "Classes/WebPage/DismissableNavigationViewController.h"
#include "tests/support/QtTestSupport.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolBar>

#include <gtest/gtest.h>

namespace {

// Screens closed from the test body, outside any event loop, go with the deferred deletions.
template <typename Screen> bool deleted(const QPointer<Screen>& screen) {
    // Only DeferredDelete events are sent, so objects closed with deleteLater go now and other
    // posted events stay queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return screen.isNull();
}

// The window title is what the navigation bar shows for a screen, and what the back button shows
// once the screen is covered.
QWidget* screenTitled(const QString& title) {
    auto* screen = new QWidget;
    screen->setWindowTitle(title);
    return screen;
}

// Takes a modal parent without being a DismissableNavigationViewController.
class ParentTakingScreen : public QWidget {
    Q_OBJECT
public:
    // Q_INVOKABLE puts the setter in the meta-object, where a caller that knows the screen only as
    // a QWidget can invoke it by name.
    Q_INVOKABLE void setModalParentViewController(QWidget* presenter) { modalParent = presenter; }
    // QPointer lets a check read null instead of a dangling pointer if the presenter is deleted
    // first.
    QPointer<QWidget> modalParent;
};

class AwareScreen : public QWidget, public NavigationAwareDelegate {
public:
    // Counts each notice, so a test can tell how many times the screen was told it would
    // disappear.
    void navigationAwareWillDisappear() override { ++willDisappear; }
    int willDisappear = 0;
};

class NavigationControllerTest : public ::testing::Test {
protected:
    // The presenter is shown so that isVisible checks on widgets inside it can become true, and
    // its size gives presented layers a known rect to cover.
    void SetUp() override {
        presenter = new QWidget;
        presenter->resize(320, 480);
        presenter->show();
    }
    void TearDown() override {
        // delete on a null QPointer does nothing, and the flush then removes whatever was closed
        // with deleteLater during the test.
        delete presenter.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QPointer<QWidget> presenter;
};

TEST_F(NavigationControllerTest, BarFollowsTheTopScreenAndBackPops) {
    auto* navigation = new NavigationController(screenTitled("Root"), presenter);
    navigation->show();
    QPointer<QWidget> second = screenTitled("Second");
    auto* right = new QPushButton("Edit");
    NavigationItem::of(second)->setRightBarButton(right);
    QSignalSpy willShow(navigation, &NavigationController::willShowViewController);

    // A push shows the new title, a back button labelled with the covered screen's title and the
    // right button inside the bar, and it emits willShow once for the pushed screen.
    navigation->pushViewController(second);
    EXPECT_EQ(navigation->titleLabel()->text(), "Second");
    EXPECT_TRUE(navigation->backButton()->isVisible());
    EXPECT_EQ(navigation->backButton()->text(), "Root");
    EXPECT_TRUE(right->isVisible());
    EXPECT_TRUE(navigation->navigationBar()->isAncestorOf(right));
    ASSERT_EQ(willShow.size(), 1);
    EXPECT_EQ(willShow.at(0).at(0).value<QWidget*>(), second.data());

    // The bar tracks later window title changes on the top screen, not only the title it had when
    // pushed.
    second->setWindowTitle("Renamed");
    EXPECT_EQ(navigation->titleLabel()->text(), "Renamed");

    // Tapping back pops to Root, hides the back button and emits willShow a second time for the
    // uncovered root.
    QTest::mouseClick(navigation->backButton(), Qt::LeftButton);
    EXPECT_EQ(navigation->titleLabel()->text(), "Root");
    EXPECT_FALSE(navigation->backButton()->isVisible());
    EXPECT_EQ(navigation->viewControllers().size(), 1);
    EXPECT_EQ(willShow.size(), 2);
    EXPECT_TRUE(deleted(second)) << "a popped screen is deleted, with its bar button";
    // The root is never popped, and the call returns nullptr.
    EXPECT_EQ(navigation->popViewController(), nullptr) << "the root stays";
}

TEST_F(NavigationControllerTest, PopsToAScreenOrTheRoot) {
    auto* navigation = new NavigationController(screenTitled("A"), presenter);
    navigation->show();
    QWidget* b = screenTitled("B");
    navigation->pushViewController(b);
    navigation->pushViewController(screenTitled("C"));
    navigation->pushViewController(screenTitled("D"));

    // popToViewController returns the screens it popped: C and D give 2. popToRoot then pops B
    // alone, giving 1.
    EXPECT_EQ(navigation->popToViewController(b).size(), 2);
    EXPECT_EQ(navigation->topViewController(), b);
    EXPECT_EQ(navigation->popToRootViewController().size(), 1);
    EXPECT_EQ(navigation->titleLabel()->text(), "A");
}

// Cutting the stack under the shown screen keeps it shown; replacing the top shows the new one;
// screens left out go.
TEST_F(NavigationControllerTest, ReplacingTheStackKeepsOrShowsItsLastScreen) {
    QWidget* root = screenTitled("Root");
    auto* navigation = new NavigationController(root, presenter);
    navigation->show();
    QPointer<QWidget> middle = screenTitled("Middle");
    QWidget* top = screenTitled("Top");
    navigation->pushViewController(middle);
    navigation->pushViewController(top);
    QSignalSpy willShow(navigation, &NavigationController::willShowViewController);

    // The top screen stays the same, so nothing is re-shown, and the back button now names Root
    // because the middle screen was cut out and deleted.
    navigation->setViewControllers({root, top});
    EXPECT_EQ(navigation->viewControllers(), (QList<QWidget*>{root, top}));
    EXPECT_EQ(willShow.size(), 0) << "the shown screen stays";
    EXPECT_EQ(navigation->backButton()->text(), "Root");
    EXPECT_TRUE(deleted(middle));

    QWidget* replacement = screenTitled("Replacement");
    // A new last screen is shown with exactly one willShow signal.
    navigation->setViewControllers({root, replacement});
    ASSERT_EQ(willShow.size(), 1);
    EXPECT_EQ(willShow.at(0).at(0).value<QWidget*>(), replacement);
    EXPECT_EQ(navigation->titleLabel()->text(), "Replacement");
}

TEST_F(NavigationControllerTest, HiddenBackButtonAndLeftButtonTakeTheBackPlace) {
    auto* navigation = new NavigationController(screenTitled("Root"), presenter);
    navigation->show();
    QWidget* second = screenTitled("Second");
    // With the back button hidden, the back place stays empty even though a screen lies below.
    NavigationItem::of(second)->setHidesBackButton(true);
    navigation->pushViewController(second);
    EXPECT_FALSE(navigation->backButton()->isVisible());

    QWidget* third = screenTitled("Third");
    auto* cancel = new QPushButton("Cancel");
    NavigationItem::of(third)->setLeftBarButton(cancel);
    // A left button takes the place of the back button.
    navigation->pushViewController(third);
    EXPECT_FALSE(navigation->backButton()->isVisible());
    EXPECT_TRUE(cancel->isVisible());
}

// A push made while the navigation is hidden emits nothing, and showing the navigation later emits
// willShow once, for the current top.
TEST_F(NavigationControllerTest, ATopScreenPushedWhileHiddenIsShownWhenTheNavigationAppears) {
    auto* navigation = new NavigationController(screenTitled("Root"), presenter);
    QSignalSpy willShow(navigation, &NavigationController::willShowViewController);
    navigation->pushViewController(screenTitled("Second"));
    EXPECT_EQ(willShow.size(), 0);
    navigation->show();
    ASSERT_EQ(willShow.size(), 1);
    EXPECT_EQ(willShow.at(0).at(0).value<QWidget*>(), navigation->topViewController());
}

TEST_F(NavigationControllerTest, APresentedLayerCoversItsPresenterUntilDismissed) {
    QPointer<QWidget> layer = new QWidget;
    // The layer fills the presenter's rect and follows when the presenter is resized; dismissing
    // it clears both links and deletes the layer.
    ModalPresentation::present(presenter, layer);
    EXPECT_EQ(ModalPresentation::presentingViewController(layer), presenter.data());
    EXPECT_EQ(ModalPresentation::presentedViewController(presenter), layer.data());
    EXPECT_EQ(layer->geometry(), presenter->rect());
    presenter->resize(400, 600);
    EXPECT_EQ(layer->geometry(), presenter->rect());

    ModalPresentation::dismiss(layer);
    EXPECT_EQ(ModalPresentation::presentedViewController(presenter), nullptr);
    EXPECT_TRUE(deleted(layer));
}

class FlipsideViewControllerTest : public NavigationControllerTest {};

TEST_F(FlipsideViewControllerTest, EveryShownScreenTakesThePresenterAndHidesTheToolbar) {
    auto* root = new DismissableNavigationViewController;
    auto* flipside = new FlipsideViewController(root);
    // Presenting the flipside hands the presenter to its first screen, which shows Done.
    ModalPresentation::present(presenter, flipside);
    EXPECT_EQ(root->modalParentViewController(), presenter.data()) << "the first screen, once presented";
    EXPECT_EQ(flipside->currentViewController(), root);
    ASSERT_NE(flipside->doneButton(), nullptr);
    EXPECT_TRUE(flipside->doneButton()->isVisible());

    auto* taking = new ParentTakingScreen;
    // The toolbar is shown first, so isToolbarHidden afterwards proves that the push hid it.
    flipside->toolbar()->show();
    // The pushed screen gets the presenter through its invokable setter and becomes current, and
    // Done hides because it belongs to the first screen.
    flipside->pushViewController(taking);
    EXPECT_EQ(taking->modalParent, presenter.data());
    EXPECT_TRUE(flipside->isToolbarHidden());
    EXPECT_EQ(flipside->currentViewController(), taking);
    EXPECT_FALSE(flipside->doneButton()->isVisible()) << "Done belongs to the first screen";

    QWidget* plain = screenTitled("Plain");
    // A screen without the setter still becomes the current one.
    flipside->pushViewController(plain);
    EXPECT_EQ(flipside->currentViewController(), plain);

    flipside->popViewController();
    EXPECT_EQ(flipside->currentViewController(), taking) << "an uncovered screen is the current one again";
}

// Presenting the flipside does not notify the first screen; covering it with a push notifies it
// once.
TEST_F(FlipsideViewControllerTest, TheCoveredScreenHearsItWillDisappear) {
    auto* aware = new AwareScreen;
    auto* flipside = new FlipsideViewController(aware);
    ModalPresentation::present(presenter, flipside);
    EXPECT_EQ(aware->willDisappear, 0);
    flipside->pushViewController(screenTitled("Next"));
    EXPECT_EQ(aware->willDisappear, 1);
}

// Done on the first screen, or the loss of the connection on any screen, closes the stack.
TEST_F(FlipsideViewControllerTest, DoneOrALostConnectionDismissesTheWholeStack) {
    // Runs twice: once closing the stack with Done, once with a disconnect notice while a deeper
    // screen is on top.
    for (const bool byDone : {true, false}) {
        SCOPED_TRACE(byDone ? "Done" : "disconnected");
        QPointer<QWidget> root = screenTitled("Settings");
        QPointer<FlipsideViewController> flipside = new FlipsideViewController(root);
        ModalPresentation::present(presenter, flipside);
        QPointer<QWidget> deeper = screenTitled("Account");
        if (byDone) {
            // Done is tapped without a push, so the deeper screen never joins the stack and is
            // deleted by hand below.
            QTest::mouseClick(flipside->doneButton(), Qt::LeftButton);
        } else {
            flipside->pushViewController(deeper);
            NotificationCenter::defaultCenter().postNotification(Notifications::GandryDisconnected);
        }
        EXPECT_EQ(ModalPresentation::presentedViewController(presenter), nullptr);
        // The flipside is deleted through deferred deletion, and its first screen goes with it, as
        // does the deeper screen in the disconnect case.
        EXPECT_TRUE(deleted(flipside) && root.isNull());
        if (!byDone) {
            EXPECT_TRUE(deeper.isNull());
        } else {
            delete deeper.data();
        }
    }
    // Nobody is left observing: a later loss finds nothing to close.
    NotificationCenter::defaultCenter().postNotification(Notifications::GandryDisconnected);
}

} // namespace

#include "NavigationControllerTest.moc"
