#include "Classes/Services/NavigationController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Support/PageControl.h"
#include "Classes/Support/SupportViewController.h"
#include "Classes/Support/TipsViewController.h"

#include "tests/support/QtTestSupport.h"

#include <QtCore/QSysInfo>
#include <QtGui/QDesktopServices>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextBrowser>

#include <gtest/gtest.h>

namespace {

class CountingDelegate : public TipsViewControllerDelegate {
public:
    void tipsViewDismissed() override { ++dismissed; }
    int dismissed = 0;
};

QString imageOf(QAbstractButton* button) { return button->property("imageName").toString(); }

TEST(TipsViewControllerTest, TheTipsAreTheUnbrokenRunOfTitlesFromOne) {
    const QList<TipsViewController::Tip> tips = TipsViewController::tipsFromTable("TipsTableTest");
    ASSERT_EQ(tips.size(), 3) << "titles 1, 2, 3 and 5: the gap at 4 ends the run";
    const QStringList titles{tips[0].title, tips[1].title, tips[2].title};
    EXPECT_EQ(titles, (QStringList{"One", "Two", "Three"}));
    EXPECT_EQ(tips[0].description, "First");
    EXPECT_EQ(tips[1].description, "TIP_2_DESCRIPTION") << "a missing description shows its key";
    EXPECT_EQ(tips[2].image, "Tips3.png");
    EXPECT_TRUE(TipsViewController::tipsFromTable("NoSuchTable").isEmpty());
}

// Inside a navigation the tips hide its bar while they show, and the exit image takes them out
// through the navigation, which then shows the screen below with its bar and its Back as before.
TEST(TipsViewControllerTest, NextPagesThroughTheTipsAndTheExitImageEndsThem) {
    auto* first = new QWidget;
    NavigationController navigation(first);
    navigation.resize(320, 460);
    navigation.show();
    auto* below = new QWidget;
    navigation.pushViewController(below, false);
    auto* tips = new TipsViewController;
    CountingDelegate delegate;
    tips->setDelegate(&delegate);
    navigation.pushViewController(tips, true);
    QPointer<TipsViewController> alive(tips);
    EXPECT_TRUE(navigation.isNavigationBarHidden()) << "the tips hide the bar";

    const int count = int(tips->tips().size());
    ASSERT_EQ(count, 3);
    EXPECT_EQ(tips->pageControl()->numberOfPages(), count);
    for (int page = 0; page < count; ++page) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return tips->titleLabel()->text() == tips->tips()[page].title; }));
        EXPECT_EQ(tips->currentPage(), page);
        EXPECT_EQ(tips->textView()->toPlainText(), tips->tips()[page].description);
        EXPECT_EQ(imageOf(tips->nextButton()), page == count - 1 ? "TipsExit.png" : "TipsNext.png");
        if (page < count - 1) {
            tips->previousPressed(); // does nothing
            EXPECT_EQ(tips->currentPage(), page);
            QTest::mouseClick(tips->nextButton(), Qt::LeftButton);
            EXPECT_EQ(delegate.dismissed, 0);
        }
    }
    QTest::mouseClick(tips->nextButton(), Qt::LeftButton);
    EXPECT_EQ(delegate.dismissed, 1);
    EXPECT_EQ(navigation.viewControllers(), (QList<QWidget*>{first, below})) << "the tips left the navigation";
    EXPECT_FALSE(navigation.isNavigationBarHidden()) << "the bar as the tips found it";
    EXPECT_FALSE(navigation.backButton()->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull()) << "and went";
    // The next Back leads to the first screen.
    QTest::mouseClick(navigation.backButton(), Qt::LeftButton);
    EXPECT_EQ(navigation.viewControllers(), QList<QWidget*>{first});
}

TEST(TipsViewControllerTest, TheShowAtStartupButtonFlipsTheStoredFlag) {
    Settings::sharedSettings().setShowTipsOnStartup(true);
    TipsViewController tips;
    EXPECT_EQ(imageOf(tips.showAtStartupButton()), "TipsShow.png");
    QTest::mouseClick(tips.showAtStartupButton(), Qt::LeftButton);
    EXPECT_FALSE(TipsViewController::shouldDisplayTips());
    EXPECT_EQ(imageOf(tips.showAtStartupButton()), "TipsNoShow.png");
    QTest::mouseClick(tips.showAtStartupButton(), Qt::LeftButton);
    EXPECT_TRUE(TipsViewController::shouldDisplayTips());
    EXPECT_EQ(imageOf(tips.showAtStartupButton()), "TipsShow.png");
}

// Receives the addresses handed to the system browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};

TEST(SupportViewControllerTest, OpensTheTipsTheConfiguredSupportCentreAndTheFeedbackValues) {
    auto* support = new SupportViewController;
    NavigationController navigation(support);
    navigation.resize(320, 460);
    navigation.show();
    EXPECT_EQ(support->windowTitle(), "Support");

    support->tipsPressed();
    auto* tips = qobject_cast<TipsViewController*>(navigation.topViewController());
    ASSERT_NE(tips, nullptr);
    EXPECT_EQ(tips->delegate(), support);
    EXPECT_TRUE(navigation.isNavigationBarHidden());
    // To the last page, and out: the support page shows again, with its bar.
    for (int page = 0; page < int(tips->tips().size()); ++page) {
        tips->nextPressed();
    }
    EXPECT_EQ(navigation.viewControllers(), QList<QWidget*>{support});
    EXPECT_FALSE(navigation.isNavigationBarHidden());

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    Settings::sharedSettings().setSupportCenterURL("https://127.0.0.1/help");
    support->supportCenterPressed();
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl("https://127.0.0.1/help")});

    const WebViewController::Parameters values = SupportViewController::feedbackParameters();
    const WebViewController::Parameters expected = {
        {"zelkversion", "1.0.0"},
        {"model", QSysInfo::currentCpuArchitecture()},
        {"systemname", QSysInfo::productType()},
        {"systemversion", QSysInfo::productVersion()},
    };
    EXPECT_EQ(values, expected);
}

} // namespace

#include "TipsAndSupportTest.moc"
