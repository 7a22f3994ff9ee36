// The account pages' Facebook roads against the loopback web API standing in for the maker's
// scripts and for Facebook's Graph and REST addresses: activating a new account with Facebook,
// and finding a forgotten account through Facebook.

#include "tests/Classes/Account/AccountTestSupport.h"
#include "tests/Classes/Account/FacebookTestSupport.h"

#include "Classes/Account/FacebookForgotViewController.h"
#include "Classes/Account/FacebookSignUpSuccessViewController.h"
#include "Classes/Account/ForgotSuccessViewController.h"
#include "Classes/Account/SignUpActivationViewController.h"
#include "Classes/Account/ZelkSignUpPageViewController.h"
#include "Classes/Services/PendingRequestViewController.h"

#include <QtCore/QJsonArray>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace {

using namespace AccountTest;

class AccountFacebookTest : public AccountPagesFixture {
protected:
    void answerGraph(const std::string& path, const QJsonObject& body) {
        fake.answer("/graph/" + path,
                    {200, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString()});
    }
    // The requests to a path of the fake (without its query), their parameters decoded.
    QList<QMap<QString, QString>> requestsToPath(const std::string& path) const {
        QList<QMap<QString, QString>> found;
        for (const std::string& line : fake.requestLines()) {
            const std::string target = line.substr(line.find(' ') + 1);
            if (target.rfind(path + "?", 0) == 0 || target.rfind(path + " ", 0) == 0) {
                found.append(parametersOf(line));
            }
        }
        return found;
    }

    SignUpActivationViewController* openActivation() {
        signUp = push(new ZelkSignUpPageViewController);
        auto* page = new SignUpActivationViewController;
        page->setUsername("gina");
        page->setPassword("s3cret!");
        return push(page);
    }

    FakeFacebookLogin facebook{fake};
    QPointer<ZelkSignUpPageViewController> signUp;
};

// The road always ends on a fresh login: a valid session holding "offline_access" is logged out
// without revoking; one without it (or without any "data") is revoked first; without a session
// the road starts at the logout.
TEST_F(AccountFacebookTest, ActivationLogsInAfreshAndCreatesTheAccount) {
    struct Case {
        const char* name;
        bool session;
        QJsonObject permissions;
        bool revoked;
    };
    const Case cases[] = {
        {"offline access", true, {{"data", QJsonArray{QJsonObject{{"offline_access", 1}}}}}, false},
        {"no data", true, {}, true},
        {"offline access 0", true, {{"data", QJsonArray{QJsonObject{{"offline_access", 0}}}}}, true},
        {"no session", false, {}, false},
    };
    answerGraph("me", {{"name", "Gina Facebook"}, {"id", "42"}});
    fake.answer("/rest/method/auth.revokeAuthorization", {200, "true"});
    answerSuccess("FacebookSignUp.php");
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        freshNavigation();
        answerGraph("me/permissions", row.permissions);
        if (row.session) {
            FakeFacebookLogin::openSession("old-token");
        } else {
            FakeFacebookLogin::endSession();
        }
        facebook.loginPages.clear();
        facebook.nextToken = QString::fromLatin1(row.name).replace(' ', '-');
        const qsizetype permissionsBefore = requestsToPath("/graph/me/permissions").size();
        const qsizetype revokesBefore = requestsToPath("/rest/method/auth.revokeAuthorization").size();

        auto* page = openActivation();
        page->linkToFacebookTouched();
        auto* success = waitForTopOf<FacebookSignUpSuccessViewController>();
        ASSERT_NE(success, nullptr);

        EXPECT_EQ(requestsToPath("/graph/me/permissions").size() - permissionsBefore, row.session ? 1 : 0);
        EXPECT_EQ(requestsToPath("/rest/method/auth.revokeAuthorization").size() - revokesBefore,
                  row.revoked ? 1 : 0);
        ASSERT_EQ(facebook.loginPages.size(), 1);
        EXPECT_TRUE(facebook.loginPages.first().query().contains("scope=offline_access"));
        const auto sent = requestsTo("FacebookSignUp.php").last();
        EXPECT_EQ(sent.value("username"), "gina");
        EXPECT_EQ(sent.value("password"), "s3cret!");
        EXPECT_EQ(sent.value("accessToken"), facebook.nextToken) << "the token of the fresh login";
        EXPECT_EQ(success->facebookName(), "Gina Facebook");
        EXPECT_TRUE(success->findChild<QLabel*>("messageTextView")->text().contains("Gina Facebook"));
        EXPECT_EQ(navigation->viewControllers(), (QList<QWidget*>{root, success}));
    }
}

TEST_F(AccountFacebookTest, ConfirmationDoneHandsTheFacebookSignInToTheStartPage) {
    Settings& settings = Settings::sharedSettings();
    settings.setSigninType(Settings::SignInTypeZelk);
    settings.setPassword("kept");
    push(new ZelkSignUpPageViewController);
    auto* success = new FacebookSignUpSuccessViewController;
    success->setUsername("gina");
    push(success);
    success->donePressed();
    EXPECT_EQ(settings.signinType(), Settings::SignInTypeFacebook);
    EXPECT_EQ(settings.username(), "gina");
    EXPECT_TRUE(settings.autoPilot().contains(kAutoPilotSignIn));
    EXPECT_EQ(settings.password(), "kept") << "this road stores no password";
    EXPECT_EQ(navigation->topViewController(), root);
}

// The talk screen found a Facebook login without an account: the page goes straight to the
// profile and the account, with no login page.
TEST_F(AccountFacebookTest, AutopilotActivationUsesTheOpenSession) {
    answerGraph("me", {{"name", "Hal"}});
    answerSuccess("FacebookSignUp.php");
    FakeFacebookLogin::openSession("open-token");
    Settings::sharedSettings().autoPilot().insert(kAutoPilotFacebookActivation, QString());
    openActivation();
    auto* success = waitForTopOf<FacebookSignUpSuccessViewController>();
    ASSERT_NE(success, nullptr);
    EXPECT_TRUE(facebook.loginPages.isEmpty());
    EXPECT_TRUE(requestsToPath("/graph/me/permissions").isEmpty());
    EXPECT_EQ(requestsTo("FacebookSignUp.php").last().value("accessToken"), "open-token");
    EXPECT_FALSE(Settings::sharedSettings().autoPilot().contains(kAutoPilotFacebookActivation));
}

// What each refusal of the account shows, and whether closing it goes back to the sign-up page.
TEST_F(AccountFacebookTest, RefusalsShowTheirTextsAndNameRefusalsReturnToTheSignUpPage) {
    struct Case {
        const char* code;
        bool invalidNameAlert;
        QString (*message)(SignUpActivationViewController*);
        bool backToSignUp;
    };
    const Case cases[] = {
        {"FACEBOOK_DUPLICATE_ID", false,
         [](SignUpActivationViewController* page) { return page->text("ALERT_FACEBOOK_DUPLICATE_ID"); },
         false},
        {"FACEBOOK_INVALID_RESPONSE", false,
         [](SignUpActivationViewController* page) { return page->text("ALERT_FACEBOOK_INVALID_RESPONSE"); },
         false},
        {"USERNAME_EXISTS", false,
         [](SignUpActivationViewController* page) {
             return StringTable::text("URLRequestViewController", "USERNAME_EXISTS") +
                    page->text("ALERT_REQUEST_ERROR_APPEND_BODY");
         },
         true},
        {"USERNAME_INVALID", true,
         [](SignUpActivationViewController* page) { return page->text("ALERT_INVALID_USERNAME_BODY"); },
         true},
        {"EMAIL_INVALID", false,
         [](SignUpActivationViewController* page) {
             return StringTable::text("URLRequestViewController", "EMAIL_INVALID") +
                    page->text("ALERT_REQUEST_ERROR_APPEND_BODY");
         },
         false},
    };
    answerGraph("me", {{"name", "Ivy"}});
    FakeFacebookLogin::openSession("open-token");
    for (const Case& row : cases) {
        SCOPED_TRACE(row.code);
        freshNavigation();
        answerFailure("FacebookSignUp.php", row.code);
        Settings::sharedSettings().autoPilot().insert(kAutoPilotFacebookActivation, QString());
        auto* page = openActivation();
        AlertView* alert = waitForAlert(page);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->informativeText(), row.message(page));
        EXPECT_EQ(alert->numberOfButtons(), row.invalidNameAlert ? 2 : 1);
        EXPECT_EQ(page->lastURLError(), row.code);
        alert->clickButtonAtIndex(0);
        EXPECT_EQ(navigation->topViewController(), row.backToSignUp ? static_cast<QWidget*>(signUp) : page);
    }
}

TEST_F(AccountFacebookTest, FailedProfileEndsTheRoadSilently) {
    fake.answer("/graph/me", {500, "{\"error\":{\"message\":\"down\"}}"});
    answerSuccess("FacebookSignUp.php");
    FakeFacebookLogin::openSession("open-token");
    Settings::sharedSettings().autoPilot().insert(kAutoPilotFacebookActivation, QString());
    auto* page = openActivation();
    ASSERT_TRUE(waitUntil([&] { return !requestsToPath("/graph/me").isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] {
        return !page->requestController()->view() || !page->requestController()->view()->isVisible();
    }));
    EXPECT_EQ(visibleAlert(page), nullptr);
    EXPECT_TRUE(requestsTo("FacebookSignUp.php").isEmpty());
    EXPECT_EQ(navigation->topViewController(), page);
}

// With a session open, the button logs out first so that Facebook asks again.
TEST_F(AccountFacebookTest, ForgottenAccountThroughFacebookLogsInAfresh) {
    answerSuccess("FacebookRequestSendUsernameAndPassword.php", {{"EMAIL", "jo@example.com"}});
    FakeFacebookLogin::openSession("old-token");
    facebook.nextToken = "recovery-token";
    auto* page = push(new FacebookForgotViewController);
    page->facebookTouched();
    auto* success = waitForTopOf<ForgotSuccessViewController>();
    ASSERT_NE(success, nullptr);
    ASSERT_EQ(facebook.loginPages.size(), 1);
    EXPECT_TRUE(facebook.loginPages.first().query().contains("scope=email"));
    EXPECT_EQ(requestsTo("FacebookRequestSendUsernameAndPassword.php").last().value("accessToken"),
              "recovery-token");
    EXPECT_EQ(success->email(), "jo@example.com");
}

// While the recovery call runs, the Facebook button is disabled and a second press neither logs
// in again nor asks again.
TEST_F(AccountFacebookTest, ASecondPressWhileTheRecoveryRunsDoesNothing) {
    TestSupport::CFakeWebApi::CAnswer slow{200, R"({"status":"success","result":{"EMAIL":"jo@example.com"}})"};
    slow.delayMs = 700;
    fake.answer(scriptPrefix + "FacebookRequestSendUsernameAndPassword.php", slow);
    FakeFacebookLogin::endSession();
    auto* page = push(new FacebookForgotViewController);
    auto* button = page->findChild<QPushButton*>(QStringLiteral("facebookButton"));
    ASSERT_NE(button, nullptr);
    page->facebookTouched();
    ASSERT_TRUE(waitUntil([&] { return requestsTo("FacebookRequestSendUsernameAndPassword.php").size() == 1; }));
    EXPECT_FALSE(button->isEnabled());
    page->facebookTouched();
    auto* success = waitForTopOf<ForgotSuccessViewController>();
    ASSERT_NE(success, nullptr);
    EXPECT_EQ(facebook.loginPages.size(), 1);
    EXPECT_EQ(requestsTo("FacebookRequestSendUsernameAndPassword.php").size(), 1);
}

TEST_F(AccountFacebookTest, ForgottenAccountThroughFacebookExplainsItsRefusals) {
    struct Case {
        const char* code;
        bool ownText;
    };
    const Case cases[] = {
        {"FACEBOOK_EMAIL_NOT_FOUND", true}, {"FACEBOOK_ID_NOT_FOUND", true}, {"USERNAME_EXISTS", false}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.code);
        freshNavigation();
        answerFailure("FacebookRequestSendUsernameAndPassword.php", row.code);
        auto* page = push(new FacebookForgotViewController);
        page->facebookTouched();
        AlertView* alert = waitForAlert(page);
        ASSERT_NE(alert, nullptr);
        const QString text =
            row.ownText ? page->text(row.code) : StringTable::text("URLRequestViewController", row.code);
        EXPECT_EQ(alert->informativeText(),
                  text + StringTable::text("EmailForgotViewController", "ALERT_REQUEST_ERROR_APPEND_BODY"));
        EXPECT_EQ(alert->windowTitle(),
                  StringTable::text("EmailForgotViewController", "ALERT_REQUEST_ERROR_TITLE"));
        alert->clickButtonAtIndex(0);
        EXPECT_EQ(navigation->topViewController(), page);
    }
}

// A recovery reply without an address still confirms the mail, with the address left empty.
TEST_F(AccountFacebookTest, RecoveryReplyWithoutAnAddressStillConfirms) {
    answerSuccess("FacebookRequestSendUsernameAndPassword.php", {{"OTHER", "x"}});
    auto* page = push(new FacebookForgotViewController);
    page->facebookTouched();
    auto* success = waitForTopOf<ForgotSuccessViewController>();
    ASSERT_NE(success, nullptr);
    EXPECT_EQ(success->email(), "");
    EXPECT_FALSE(success->findChild<QLabel*>("messageTextView")->text().contains("{EMAIL}"));
}

TEST_F(AccountFacebookTest, CancelledLoginEndsTheRoadSilently) {
    facebook.cancel = true;
    auto* page = push(new FacebookForgotViewController);
    page->facebookTouched();
    ASSERT_TRUE(waitUntil([&] { return facebook.loginPages.size() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(visibleAlert(page), nullptr);
    EXPECT_TRUE(requestsTo("FacebookRequestSendUsernameAndPassword.php").isEmpty());
    EXPECT_EQ(navigation->topViewController(), page);
}

} // namespace
