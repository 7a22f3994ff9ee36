#include "Classes/Account/FacebookWrapper.h"
#include "Classes/Services/Settings.h"

#include "tests/Classes/support/FakeFacebook.h"
#include "tests/support/CFakeWebApi.h"
#include "tests/support/CLogCapture.h"
#include "tests/support/PlainListener.h"
#include "tests/support/QtTestSupport.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkReply>

#include <gtest/gtest.h>

namespace {

using TestSupport::CFakeWebApi;
using TestSupport::waitUntil;

// Every callback of the wrapper, in order.
class RecordingDelegate : public FacebookWrapperDelegate {
public:
    void facebookWrapperRequestLoading(FacebookRequest*) override { events << "loading"; }
    void facebookWrapperRequestDidReceiveResponse(FacebookRequest*, QNetworkReply* response) override {
        events << "response " + response->attribute(QNetworkRequest::HttpStatusCodeAttribute).toString();
    }
    void facebookWrapperRequestDidFailWithError(FacebookRequest*, const QString& message) override {
        events << "failed";
        error = message;
    }
    void facebookWrapperRequestDidLoad(FacebookRequest*, const QJsonValue& value) override {
        events << "loaded";
        result = value;
    }
    void facebookWrapperRequestDidLoadRawResponse(FacebookRequest*, const QByteArray& data) override {
        events << "raw";
        raw = data;
    }
    void facebookWrapperDidLogin() override {
        events << "didLogin";
        tokenStoredAtLogin = Settings::sharedSettings().facebookAccessToken();
    }
    void facebookWrapperDidNotLogin(bool cancelled) override {
        events << (cancelled ? "didNotLogin cancelled" : "didNotLogin");
    }
    void facebookWrapperDidLogout() override { events << "didLogout"; }

    QStringList events;
    QString error;
    QJsonValue result;
    QByteArray raw;
    QString tokenStoredAtLogin;
};

// A delegate that implements none of the methods.
class SilentDelegate : public FacebookWrapperDelegate {};

QString storedToken() { return Settings::sharedSettings().facebookAccessToken(); }
QDateTime storedExpiry() { return Settings::sharedSettings().facebookAccessTokenExpiryDate(); }

class FacebookWrapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        Settings::sharedSettings().setFacebookAppID(QStringLiteral("4242"));
        FakeFacebookAddresses::pointAt(fake);
        wrapper = FacebookWrapperTestAccess::fresh();
    }
    void TearDown() override { wrapper->setDelegate(nullptr); }

    // The wrapper's login up to its page, with the delegate set as a screen would.
    void startLogin(RecordingDelegate& delegate) {
        wrapper->setDelegate(&delegate);
        wrapper->authorize({QStringLiteral("offline_access")});
        ASSERT_TRUE(pages.showing());
    }

    CFakeWebApi fake;
    FakeFacebookPages pages;
    FacebookWrapper* wrapper = nullptr;
};

TEST_F(FacebookWrapperTest, AStoredSessionReachesTheClientOnlyWhenTokenAndExpiryAreBothStored) {
    const QDateTime tomorrow = QDateTime::currentDateTimeUtc().addDays(1);
    const struct {
        const char* name;
        QString token;
        QDateTime expiry;
        bool given;
    } cases[] = {
        {"both", "stored-token", tomorrow, true},
        {"token without expiry", "stored-token", QDateTime(), false},
        {"expiry without token", QString(), tomorrow, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        wrapper = FacebookWrapperTestAccess::relaunchWithSession(row.token, row.expiry);
        EXPECT_EQ(wrapper->accessToken(), row.given ? row.token : QString());
        EXPECT_EQ(wrapper->expirationDate().isValid(), row.given);
        EXPECT_EQ(wrapper->isSessionValid(), row.given);
    }
}

TEST_F(FacebookWrapperTest, ThereIsOneWrapper) {
    EXPECT_EQ(FacebookWrapper::sharedWrapper(), wrapper);
    EXPECT_EQ(FacebookWrapper::sharedWrapper(), FacebookWrapper::sharedWrapper());
}

TEST_F(FacebookWrapperTest, TheLoginPageAsksForThePermissionsWithTheApplicationsRedirect) {
    RecordingDelegate delegate;
    startLogin(delegate);
    ASSERT_EQ(pages.opened.size(), 1);
    const QUrl page = pages.opened.first();
    EXPECT_EQ(page.toString(QUrl::RemoveQuery), QString::fromStdString(fake.baseUrl("/www/dialog/oauth")));
    const QUrlQuery query(page);
    EXPECT_EQ(query.queryItemValue("client_id"), "4242");
    EXPECT_EQ(query.queryItemValue("scope"), "offline_access");
    EXPECT_EQ(query.queryItemValue("type"), "user_agent");
    EXPECT_EQ(query.queryItemValue("redirect_uri", QUrl::FullyDecoded), "fb4242://authorize");
    EXPECT_TRUE(pages.navigate(QUrl(QString::fromStdString(fake.baseUrl("/www/login.php")))))
        << "the login's own pages load in the page";
    EXPECT_TRUE(delegate.events.isEmpty());
}

// What each end of the login page leaves: the delegate's call and the stored session.
TEST_F(FacebookWrapperTest, EachEndOfTheLoginPageEndsTheLoginAsTabled) {
    enum class Expiry { None, InAnHour, Lasting };
    enum class End { Redirect, Closed, FailedLoad };
    const struct {
        const char* name;
        End end;
        const char* redirect;
        const char* event;
        const char* token;
        Expiry expiry;
    } cases[] = {
        {"token with expiry", End::Redirect, "fb4242://authorize#access_token=T1&expires_in=3600", "didLogin", "T1",
         Expiry::InAnHour},
        {"expiry 0", End::Redirect, "fb4242://authorize#access_token=T2&expires_in=0", "didLogin", "T2", Expiry::Lasting},
        {"no expiry", End::Redirect, "fb4242://authorize#access_token=T3", "didLogin", "T3", Expiry::Lasting},
        {"escaped token", End::Redirect, "fb4242://authorize#access_token=a%2Bb%3D&expires_in=60", "didLogin", "a+b=",
         Expiry::InAnHour},
        {"refused", End::Redirect, "fb4242://authorize?error_reason=user_denied&error=access_denied", "didNotLogin",
         nullptr, Expiry::None},
        {"no token", End::Redirect, "fb4242://authorize#expires_in=3600", "didNotLogin", nullptr, Expiry::None},
        {"expiry not a number", End::Redirect, "fb4242://authorize#access_token=T4&expires_in=soon", "didNotLogin",
         nullptr, Expiry::None},
        {"page closed", End::Closed, nullptr, "didNotLogin cancelled", nullptr, Expiry::None},
        {"page failed", End::FailedLoad, nullptr, "didNotLogin", nullptr, Expiry::None},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        wrapper = FacebookWrapperTestAccess::fresh();
        RecordingDelegate delegate;
        startLogin(delegate);
        const QDateTime before = QDateTime::currentDateTimeUtc();
        switch (row.end) {
        case End::Redirect:
            EXPECT_FALSE(pages.navigate(QUrl(row.redirect))) << "the redirect never loads";
            break;
        case End::Closed:
            pages.closeByUser();
            break;
        case End::FailedLoad:
            pages.failLoad();
            break;
        }
        EXPECT_EQ(delegate.events, QStringList{row.event});
        EXPECT_FALSE(pages.showing()) << "the page closes";
        EXPECT_EQ(storedToken(), row.token ? QString(row.token) : QString());
        EXPECT_EQ(wrapper->accessToken(), row.token ? QString(row.token) : QString());
        if (row.token) {
            EXPECT_EQ(delegate.tokenStoredAtLogin, row.token) << "stored before the delegate hears of it";
            EXPECT_TRUE(wrapper->isSessionValid());
        }
        switch (row.expiry) {
        case Expiry::None:
            EXPECT_FALSE(storedExpiry().isValid());
            break;
        case Expiry::InAnHour:
            EXPECT_GT(storedExpiry(), before);
            EXPECT_LE(storedExpiry(), QDateTime::currentDateTimeUtc().addSecs(3600));
            break;
        case Expiry::Lasting:
            EXPECT_GT(storedExpiry(), before.addYears(100));
            break;
        }
        wrapper->setDelegate(nullptr);
    }
}

TEST_F(FacebookWrapperTest, TheRedirectHandedToTheAppCompletesAPendingLoginAndNoOtherAddressIsTaken) {
    RecordingDelegate delegate;
    wrapper->setDelegate(&delegate);
    EXPECT_FALSE(wrapper->handleOpenURL(QUrl("zelk://tune/100")));
    EXPECT_FALSE(wrapper->handleOpenURL(QUrl("fb9999://authorize#access_token=X")));
    EXPECT_TRUE(wrapper->handleOpenURL(QUrl("fb4242://authorize#access_token=Unasked")))
        << "ours, though no login asked for it";
    EXPECT_TRUE(storedToken().isNull()) << "a redirect no login asked for signs nobody in";
    EXPECT_TRUE(delegate.events.isEmpty());

    startLogin(delegate);
    EXPECT_TRUE(wrapper->handleOpenURL(QUrl("fb4242://authorize#access_token=Handed&expires_in=600")));
    EXPECT_EQ(delegate.events, QStringList{"didLogin"});
    EXPECT_EQ(storedToken(), "Handed");
    EXPECT_FALSE(pages.showing());
}

TEST_F(FacebookWrapperTest, LogoutForgetsTheSessionEvenWithoutADelegateMethod) {
    wrapper = FacebookWrapperTestAccess::relaunchWithSession("stored-token");
    ASSERT_TRUE(wrapper->isSessionValid());
    SilentDelegate silent;
    wrapper->setDelegate(&silent);
    wrapper->logout();
    EXPECT_TRUE(storedToken().isNull());
    EXPECT_FALSE(storedExpiry().isValid());
    EXPECT_FALSE(wrapper->isSessionValid());
    EXPECT_TRUE(wrapper->accessToken().isNull());

    RecordingDelegate delegate;
    wrapper->setDelegate(&delegate);
    wrapper->logout();
    EXPECT_EQ(delegate.events, QStringList{"didLogout"});
}

TEST_F(FacebookWrapperTest, ADelegateThatIsGoneIsDroppedInsteadOfCalled) {
    {
        RecordingDelegate screen;
        startLogin(screen);
    }
    EXPECT_EQ(wrapper->delegate(), nullptr);
    EXPECT_FALSE(pages.navigate(QUrl("fb4242://authorize#access_token=Late&expires_in=60")));
    EXPECT_EQ(storedToken(), "Late") << "the login itself still ends";
}

TEST_F(FacebookWrapperTest, RequestsReachFacebookWithTheTokenAndDeliverTheParsedReply) {
    wrapper = FacebookWrapperTestAccess::relaunchWithSession("tok en");
    fake.answer(FakeFacebookAddresses::graphPath("me"), {200, R"({"id":"7","name":"Ann"})"});
    fake.answer(FakeFacebookAddresses::graphPath("me/friends"), {200, R"([{"id":"8"}])"});
    fake.answer(FakeFacebookAddresses::restPath("auth.revokeAuthorization"), {200, "true"});
    const struct {
        const char* name;
        std::function<FacebookRequest*()> make;
        const char* requestLine;
        const char* result;
    } cases[] = {
        {"Graph path", [&] { return wrapper->requestWithGraphPath("me"); },
         "GET /graph/me?access_token=tok%20en HTTP/1.1", R"({"id":"7","name":"Ann"})"},
        {"Graph path with parameters", [&] { return wrapper->requestWithGraphPathAndParams("me/friends", {{"fields", "id,name"}}); },
         "GET /graph/me/friends?access_token=tok%20en&fields=id%2Cname HTTP/1.1", R"([{"id":"8"}])"},
        {"REST method", [&] {
             return wrapper->requestWithMethodNameAndParamsAndHttpMethod("auth.revokeAuthorization", {}, "GET");
         },
         "GET /rest/method/auth.revokeAuthorization?access_token=tok%20en&format=json HTTP/1.1", R"({"result":true})"},
        {"REST parameters", [&] { return wrapper->requestWithParams({{"method", "auth.revokeAuthorization"}}); },
         "GET /rest/method/auth.revokeAuthorization?access_token=tok%20en&format=json HTTP/1.1", R"({"result":true})"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        RecordingDelegate delegate;
        wrapper->setDelegate(&delegate);
        const size_t before = fake.requestCount();
        QPointer<FacebookRequest> request = row.make();
        ASSERT_TRUE(request);
        ASSERT_TRUE(waitUntil([&] { return delegate.events.contains("loaded") || delegate.events.contains("failed"); }));
        EXPECT_EQ(delegate.events, (QStringList{"loading", "response 200", "raw", "loaded"}));
        ASSERT_EQ(fake.requestCount(), before + 1);
        EXPECT_EQ(fake.requestLines().back(), row.requestLine);
        const QJsonDocument result = delegate.result.isArray() ? QJsonDocument(delegate.result.toArray())
                                                               : QJsonDocument(delegate.result.toObject());
        EXPECT_EQ(result.toJson(QJsonDocument::Compact), QByteArray(row.result));
        EXPECT_TRUE(waitUntil([&] { return request.isNull(); })) << "a finished request goes";
        wrapper->setDelegate(nullptr);
    }
}

TEST_F(FacebookWrapperTest, AFailedReplyIsAFailureThatNamesNeitherAddressNorToken) {
    wrapper = FacebookWrapperTestAccess::relaunchWithSession("secret-token");
    fake.answer(FakeFacebookAddresses::graphPath("broken"), {500, R"({"error":"x"})"});
    fake.answer(FakeFacebookAddresses::graphPath("garbled"), {200, "{not json"});
    const struct {
        const char* path;
        QStringList events;
    } cases[] = {
        {"broken", {"loading", "response 500", "failed"}},
        {"garbled", {"loading", "response 200", "raw", "failed"}},
        {"missing", {"loading", "response 404", "failed"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.path);
        TestSupport::CLogCapture log(2);
        RecordingDelegate delegate;
        wrapper->setDelegate(&delegate);
        QPointer<FacebookRequest> request = wrapper->requestWithGraphPath(row.path);
        ASSERT_TRUE(waitUntil([&] { return delegate.events.contains("failed"); }));
        EXPECT_EQ(delegate.events, row.events);
        EXPECT_FALSE(delegate.error.isEmpty());
        EXPECT_FALSE(delegate.error.contains("secret-token"));
        EXPECT_FALSE(delegate.error.contains("127.0.0.1"));
        EXPECT_EQ(log.text().find("secret-token"), std::string::npos);
        EXPECT_EQ(request ? request->state() : FacebookRequest::State::Failed, FacebookRequest::State::Failed);
        wrapper->setDelegate(nullptr);
    }
}

TEST_F(FacebookWrapperTest, ADialogOpensItsPageWithTheTokenAndClosesOnItsRedirects) {
    wrapper = FacebookWrapperTestAccess::relaunchWithSession("dialog-token");
    RecordingDelegate delegate;
    wrapper->setDelegate(&delegate);
    for (const char* end : {"fbconnect://success?request=1", "fbconnect://cancel"}) {
        SCOPED_TRACE(end);
        pages.opened.clear();
        wrapper->dialogAndParams("apprequests", {{"message", "Join me on Zelk"}});
        ASSERT_EQ(pages.opened.size(), 1);
        const QUrl page = pages.opened.first();
        EXPECT_EQ(page.toString(QUrl::RemoveQuery), QString::fromStdString(fake.baseUrl("/www/dialog/apprequests")));
        const QUrlQuery query(page);
        EXPECT_EQ(query.queryItemValue("app_id"), "4242");
        EXPECT_EQ(query.queryItemValue("access_token"), "dialog-token");
        EXPECT_EQ(query.queryItemValue("display"), "touch");
        EXPECT_EQ(query.queryItemValue("redirect_uri", QUrl::FullyDecoded), "fbconnect://success");
        EXPECT_EQ(query.queryItemValue("message", QUrl::FullyDecoded), "Join me on Zelk");
        EXPECT_TRUE(pages.navigate(QUrl(QString::fromStdString(fake.baseUrl("/www/dialog/next")))));
        EXPECT_TRUE(pages.showing());
        EXPECT_FALSE(pages.navigate(QUrl(end)));
        EXPECT_FALSE(pages.showing());
    }
    EXPECT_TRUE(delegate.events.isEmpty()) << "a dialog's outcome is not passed on";
}

// The token (and, on the login page, the user's password) never go to a Facebook address that
// is not HTTPS: requests fail, and neither the login nor a dialog page opens.
TEST_F(FacebookWrapperTest, NothingGoesToAFacebookAddressThatIsNotHttps) {
    TestSupport::PlainListener plain;
    const QString clear = QStringLiteral("http://127.0.0.1:%1").arg(plain.port());
    Settings& settings = Settings::sharedSettings();
    settings.setFacebookGraphBase(clear + "/graph");
    settings.setFacebookRESTBase(clear + "/rest");
    settings.setFacebookDialogBase(clear + "/www");
    wrapper = FacebookWrapperTestAccess::relaunchWithSession("clear-token");
    RecordingDelegate delegate;
    wrapper->setDelegate(&delegate);

    QPointer<FacebookRequest> graph = wrapper->requestWithGraphPath("me");
    ASSERT_TRUE(graph);
    ASSERT_TRUE(waitUntil([&] { return delegate.events.contains("failed"); }));
    QPointer<FacebookRequest> rest = wrapper->requestWithMethodNameAndParamsAndHttpMethod("auth.revokeAuthorization", {}, "GET");
    ASSERT_TRUE(waitUntil([&] { return delegate.events.count("failed") == 2; }));
    EXPECT_EQ(delegate.events, (QStringList{"failed", "failed"}));

    wrapper->dialogAndParams("apprequests", {{"message", "Join me"}});
    wrapper->logout();
    delegate.events.clear();
    wrapper->authorize({QStringLiteral("offline_access")});
    ASSERT_TRUE(waitUntil([&] { return !delegate.events.isEmpty(); }));
    EXPECT_EQ(delegate.events, QStringList{"didNotLogin"});
    EXPECT_TRUE(pages.opened.isEmpty());
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(plain.connections, 0);
    EXPECT_FALSE(plain.received.contains("clear-token"));
    wrapper->setDelegate(nullptr);
}

} // namespace
