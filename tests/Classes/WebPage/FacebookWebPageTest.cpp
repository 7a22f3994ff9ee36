#include "Classes/Account/FacebookWrapper.h"
#include "Classes/Services/Settings.h"
#include "Classes/WebPage/FacebookWebPage.h"

#include "tests/Classes/support/FakeFacebook.h"
#include "tests/support/CFakeWebApi.h"
#include "tests/support/CRefusedPort.h"
#include "tests/support/QtTestSupport.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtGui/QDesktopServices>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>

#include <gtest/gtest.h>

namespace {

using TestSupport::CFakeWebApi;
using TestSupport::waitUntil;

// Receives whatever the page would hand to the system to open.
class OpenedOutside : public QObject {
    Q_OBJECT
public:
    OpenedOutside() {
        for (const char* scheme : schemes) {
            QDesktopServices::setUrlHandler(scheme, this, "open");
        }
    }
    ~OpenedOutside() override {
        for (const char* scheme : schemes) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }
    static constexpr const char* schemes[] = {"fb4242", "fbconnect", "mailto", "other"};
    QList<QUrl> links;
public Q_SLOTS:
    void open(const QUrl& url) { links << url; }
};

class LoginDelegate : public FacebookWrapperDelegate {
public:
    void facebookWrapperDidLogin() override { events << "didLogin"; }
    void facebookWrapperDidNotLogin(bool cancelled) override {
        events << (cancelled ? "didNotLogin cancelled" : "didNotLogin");
    }
    QStringList events;
};

std::string pageWithLink(const std::string& target) {
    return "<html><body><a id=\"go\" href=\"" + target + "\">go</a></body></html>";
}

class FacebookWebPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        FacebookWebPage::install();
        Settings::sharedSettings().setFacebookAppID(QStringLiteral("4242"));
        FakeFacebookAddresses::pointAt(fake);
        wrapper = FacebookWrapperTestAccess::fresh();
        wrapper->setDelegate(&delegate);
    }
    void TearDown() override {
        wrapper->setDelegate(nullptr);
        FacebookWrapperTestAccess::fresh();
        FacebookClient::setPagePresenter({});
        waitUntil([] { return FacebookWebPage::current() == nullptr; });
    }

    // Whether the page on screen shows the fake's path with its link in place.
    static bool pageShows(const std::string& path) {
        FacebookWebPage* page = FacebookWebPage::current();
        if (!page || !page->isVisible() || page->webView()->url().path() != QString::fromStdString(path)) {
            return false;
        }
        bool linked = false;
        bool answered = false;
        page->webView()->page()->runJavaScript(QStringLiteral("document.getElementById('go') !== null"),
                                               [&](const QVariant& result) {
                                                   linked = result.toBool();
                                                   answered = true;
                                               });
        // The answer comes back on this thread's event loop; the page may go meanwhile.
        QPointer<FacebookWebPage> alive(page);
        return waitUntil([&] { return answered || !alive; }) && linked;
    }
    static void clickLink() {
        FacebookWebPage::current()->webView()->page()->runJavaScript(QStringLiteral("document.getElementById('go').click()"));
    }

    CFakeWebApi fake;
    LoginDelegate delegate;
    FacebookWrapper* wrapper = nullptr;
    OpenedOutside outside;
};

TEST_F(FacebookWebPageTest, TheLoginPageEndsInTheRedirectThatStoresTheSession) {
    fake.answer(FakeFacebookAddresses::dialogPath("oauth"),
                {200, pageWithLink("fb4242://authorize#access_token=WebToken&expires_in=3600"), "text/html"});
    wrapper->authorize({"offline_access"});
    ASSERT_TRUE(waitUntil([] { return pageShows("/www/dialog/oauth"); }));
    EXPECT_TRUE(FacebookWebPage::current()->isModal());
    clickLink();
    ASSERT_TRUE(waitUntil([&] { return !delegate.events.isEmpty(); }));
    EXPECT_EQ(delegate.events, QStringList{"didLogin"});
    EXPECT_EQ(Settings::sharedSettings().facebookAccessToken(), "WebToken");
    EXPECT_TRUE(wrapper->isSessionValid());
    EXPECT_TRUE(waitUntil([] { return FacebookWebPage::current() == nullptr; })) << "the page closes";
    EXPECT_TRUE(outside.links.isEmpty()) << "the redirect is never handed outside";
}

// The page covers the app's window, as large as it, and the page itself takes all of it but the
// bar: the bar is not stretched to half the window.
TEST_F(FacebookWebPageTest, ThePageCoversTheAppsWindowAndTakesAllButTheBar) {
    QWidget app;
    app.resize(320, 568);
    app.show();
    app.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app));
    fake.answer(FakeFacebookAddresses::dialogPath("oauth"), {200, pageWithLink("#"), "text/html"});
    wrapper->authorize({"email"});
    ASSERT_TRUE(waitUntil([] { return pageShows("/www/dialog/oauth"); }));
    FacebookWebPage* page = FacebookWebPage::current();
    EXPECT_EQ(page->size(), app.size());
    EXPECT_EQ(page->pos(), app.pos());
    EXPECT_GE(page->webView()->height(), page->height() - 60) << page->webView()->height();
    QTimer::singleShot(0, page, &FacebookWebPage::closePressed);
    ASSERT_TRUE(waitUntil([&] { return !delegate.events.isEmpty(); }));
}

TEST_F(FacebookWebPageTest, ClosingTheLoginPageIsACancelledLoginAndAFailedLoadAFailedOne) {
    fake.answer(FakeFacebookAddresses::dialogPath("oauth"), {200, pageWithLink("#"), "text/html"});
    wrapper->authorize({"email"});
    ASSERT_TRUE(waitUntil([] { return pageShows("/www/dialog/oauth"); }));
    // The user's press arrives from the event loop, as a click would.
    QTimer::singleShot(0, FacebookWebPage::current(), &FacebookWebPage::closePressed);
    ASSERT_TRUE(waitUntil([&] { return !delegate.events.isEmpty(); }));
    EXPECT_EQ(delegate.events, QStringList{"didNotLogin cancelled"});
    EXPECT_TRUE(waitUntil([] { return FacebookWebPage::current() == nullptr; }));

    TestSupport::CRefusedPort refused;
    Settings::sharedSettings().setFacebookDialogBase(QStringLiteral("https://127.0.0.1:%1").arg(refused.port()));
    delegate.events.clear();
    wrapper->authorize({"email"});
    ASSERT_TRUE(waitUntil([&] { return !delegate.events.isEmpty(); }));
    EXPECT_EQ(delegate.events, QStringList{"didNotLogin"});
    EXPECT_TRUE(Settings::sharedSettings().facebookAccessToken().isNull());
}

TEST_F(FacebookWebPageTest, ADialogPageClosesOnItsRedirect) {
    fake.answer(FakeFacebookAddresses::dialogPath("apprequests"),
                {200, pageWithLink("fbconnect://success?request=5"), "text/html"});
    wrapper->dialogAndParams("apprequests", {{"message", "Join me"}});
    ASSERT_TRUE(waitUntil([] { return pageShows("/www/dialog/apprequests"); }));
    clickLink();
    EXPECT_TRUE(waitUntil([] { return FacebookWebPage::current() == nullptr; }));
    EXPECT_TRUE(delegate.events.isEmpty());
    EXPECT_TRUE(outside.links.isEmpty());
}

// Frames inside a Facebook page load web pages only: a frame that opens the login's redirect
// signs nobody in, and one that opens mail or another scheme reaches nothing outside.
TEST_F(FacebookWebPageTest, AFrameOfThePageOpensNothingAndSignsNobodyIn) {
    fake.answer(FakeFacebookAddresses::dialogPath("oauth"),
                {200,
                 "<html><body><a id=\"go\" href=\"#\">go</a>"
                 "<iframe src=\"fb4242://authorize#access_token=FrameToken&expires_in=3600\"></iframe>"
                 "<iframe src=\"fbconnect://success?request=9\"></iframe>"
                 "<iframe src=\"mailto:someone@example.org\"></iframe>"
                 "<iframe src=\"other://anything\"></iframe></body></html>",
                 "text/html"});
    wrapper->authorize({"offline_access"});
    ASSERT_TRUE(waitUntil([] { return pageShows("/www/dialog/oauth"); }));
    QElapsedTimer settle;
    settle.start();
    waitUntil([&] { return settle.elapsed() > 1000; });
    EXPECT_TRUE(outside.links.isEmpty()) << outside.links.first().toString().toStdString();
    EXPECT_TRUE(delegate.events.isEmpty()) << delegate.events.join(' ').toStdString();
    EXPECT_TRUE(Settings::sharedSettings().facebookAccessToken().isNull());
    ASSERT_NE(FacebookWebPage::current(), nullptr);
    QTimer::singleShot(0, FacebookWebPage::current(), &FacebookWebPage::closePressed);
    EXPECT_TRUE(waitUntil([] { return FacebookWebPage::current() == nullptr; }));
}

} // namespace

#include "FacebookWebPageTest.moc"
