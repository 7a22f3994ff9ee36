// The account pages that talk to the web API only: sign-up and its e-mail road, the activation
// mail again, the forgotten account by e-mail, linking Facebook and the password and e-mail
// changes, against the loopback web API.

#include "tests/Classes/Account/AccountTestSupport.h"

#include "Classes/Account/AccountPage.h"
#include "Classes/Account/ActivationTroubleViewController.h"
#include "Classes/Account/ChangeEmailConfirmViewController.h"
#include "Classes/Account/ChangeEmailViewController.h"
#include "Classes/Account/ChangePasswordConfirmViewController.h"
#include "Classes/Account/ChangePasswordViewController.h"
#include "Classes/Account/EmailForgotViewController.h"
#include "Classes/Account/EmailSignUpSuccessViewController.h"
#include "Classes/Account/EmailSignUpViewController.h"
#include "Classes/Account/FacebookSignUpSuccessViewController.h"
#include "Classes/Account/ForgotSuccessViewController.h"
#include "Classes/Account/ForgotViewController.h"
#include "Classes/Account/LinkFacebookSuccessViewController.h"
#include "Classes/Account/LinkFacebookViewController.h"
#include "Classes/Account/SignUpActivationViewController.h"
#include "Classes/Account/StartPageViewController.h"
#include "Classes/Account/ZelkSignUpPageViewController.h"
#include "Classes/Services/URLRequestViewController.h"
#include "tests/support/CLogCapture.h"

#include <algorithm>
#include <functional>

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <unistd.h>

namespace {

using namespace AccountTest;

QString tableText(const char* table, const char* key) {
    return StringTable::text(QString::fromLatin1(table), QString::fromLatin1(key));
}
QString requestError(const char* table, const QString& message) {
    return message + tableText(table, "ALERT_REQUEST_ERROR_APPEND_BODY");
}

class AccountPagesTest : public AccountPagesFixture {};

TEST_F(AccountPagesTest, SignUpChecksNameThenPasswordLengthThenTheRepeatBeforeAsking) {
    struct Case {
        const char* name;
        const char* password;
        const char* repeat;
        const char* refusal; // null: the web API is asked
    };
    const Case cases[] = {
        {"abc", "secret", "secret", "ERROR_USERNAME_LENGTH"},
        {"abcdefghi", "secret", "secret", "ERROR_USERNAME_LENGTH"},
        {"abcd", "secret", "secret", nullptr},
        {"abcdefgh", "secret", "secret", nullptr},
        {"abcd", "12345", "12345", "ERROR_PASSWORD_SHORT"},
        {"abcd", "123456", "123456", nullptr},
        {"abc", "123456", "654321", "ERROR_USERNAME_LENGTH"},
        {"abcd", "123456", "123457", "ERROR_PASSWORDS_DONT_MATCH"},
    };
    answerSuccess("ValidateUsernameAndPassword.php");
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.name) + "/" + row.password + "/" + row.repeat);
        freshNavigation();
        auto* page = push(new ZelkSignUpPageViewController);
        fill(page, "usernameTextView", row.name);
        fill(page, "passwordTextView", row.password);
        fill(page, "password2TextView", row.repeat);
        const qsizetype before = requestsTo("ValidateUsernameAndPassword.php").size();
        QTest::keyClick(field(page, "password2TextView"), Qt::Key_Return);
        if (row.refusal) {
            AlertView* alert = visibleAlert(page);
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->informativeText(),
                      requestError("ZelkSignUpPageViewController",
                                   tableText("ZelkSignUpPageViewController", row.refusal)));
            alert->clickButtonAtIndex(0);
            EXPECT_EQ(requestsTo("ValidateUsernameAndPassword.php").size(), before);
            continue;
        }
        auto* activation = waitForTopOf<SignUpActivationViewController>();
        ASSERT_NE(activation, nullptr);
        EXPECT_EQ(activation->username(), QString::fromLatin1(row.name));
        EXPECT_EQ(activation->password(), QString::fromLatin1(row.password));
        const auto sent = requestsTo("ValidateUsernameAndPassword.php").last();
        EXPECT_EQ(sent.value("username"), QString::fromLatin1(row.name));
        EXPECT_EQ(sent.value("password"), QString::fromLatin1(row.password));
    }
}

// The web API's refusal of a name: two buttons; help opens the characters page on the sign-up
// page only, and both pages give the keyboard back.
TEST_F(AccountPagesTest, RefusedUserNameAlertHasHelpThatOnlyTheSignUpPageFollows) {
    answerFailure("ValidateUsernameAndPassword.php", QStringLiteral("USERNAME_INVALID"));
    answerFailure("Signup.php", QStringLiteral("USERNAME_INVALID"));
    for (const bool signUpPage : {true, false}) {
        SCOPED_TRACE(signUpPage ? "sign-up page" : "e-mail page");
        freshNavigation();
        devices.opened.clear();
        AccountPage* page;
        if (signUpPage) {
            page = push(new ZelkSignUpPageViewController);
            fill(page, "usernameTextView", "a b c d");
            fill(page, "passwordTextView", "secret");
            fill(page, "password2TextView", "secret");
            QTest::keyClick(field(page, "password2TextView"), Qt::Key_Return);
        } else {
            auto* email = push(new EmailSignUpViewController);
            email->setUsername("a b c d");
            email->setPassword("secret");
            page = email;
            fill(page, "emailTextField", "a@example.com");
            fill(page, "email2TextField", "a@example.com");
            QTest::keyClick(field(page, "email2TextField"), Qt::Key_Return);
        }
        AlertView* alert = waitForAlert(page);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->windowTitle(), page->text("ALERT_INVALID_USERNAME_TITLE"));
        EXPECT_EQ(alert->informativeText(), page->text("ALERT_INVALID_USERNAME_BODY"));
        ASSERT_EQ(alert->numberOfButtons(), 2);
        EXPECT_EQ(alert->buttonTitleAtIndex(1), page->text("ALERT_INVALID_USERNAME_BUTTON_HELP"));
        alert->clickButtonAtIndex(1);
        if (signUpPage) {
            EXPECT_EQ(devices.opened,
                      QStringList{Settings::sharedSettings().webSite() + "/inapphelpz/chars/chars.html"});
            EXPECT_TRUE(hasKeyboard(page, "usernameTextView"));
        } else {
            EXPECT_TRUE(devices.opened.isEmpty());
            EXPECT_TRUE(hasKeyboard(page, "emailTextField"));
        }
    }
}

TEST_F(AccountPagesTest, TakenUserNameShowsTheRunnersTextWithTheHelpAppended) {
    answerFailure("ValidateUsernameAndPassword.php", QStringLiteral("USERNAME_EXISTS"));
    auto* page = push(new ZelkSignUpPageViewController);
    fill(page, "usernameTextView", "alice");
    fill(page, "passwordTextView", "secret");
    fill(page, "password2TextView", "secret");
    page->doSignupNowTouched();
    AlertView* alert = waitForAlert(page);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->informativeText(),
              requestError("ZelkSignUpPageViewController",
                           tableText("URLRequestViewController", "USERNAME_EXISTS")));
    EXPECT_EQ(alert->numberOfButtons(), 1);
}

// A name alone, an address alone or both go out (the empty one as an empty value); nothing at
// all is refused here. Every alert's button leads back to the sign-up page.
TEST_F(AccountPagesTest, ActivationMailAgainSendsWhatWasGivenAndReturnsToTheSignUpPage) {
    struct Case {
        const char* name;
        const char* email;
        bool sent;
    };
    const Case cases[] = {
        {"bob", "", true}, {"", "bob@example.com", true}, {"bob", "bob@example.com", true}, {"", "", false}};
    answerSuccess("ResendActivation.php");
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.name) + "|" + row.email);
        freshNavigation();
        auto* signUp = push(new ZelkSignUpPageViewController);
        signUp->activationTroublePressed();
        auto* page = qobject_cast<ActivationTroubleViewController*>(navigation->topViewController());
        ASSERT_NE(page, nullptr);
        fill(page, "usernameTextField", row.name);
        fill(page, "emailTextField", row.email);
        const qsizetype before = requestsTo("ResendActivation.php").size();
        QTest::keyClick(field(page, "emailTextField"), Qt::Key_Return);
        AlertView* alert = waitForAlert(page);
        ASSERT_NE(alert, nullptr);
        if (row.sent) {
            EXPECT_EQ(alert->informativeText(), page->text("ALERT_REQUEST_SUCCESS_BODY"));
            const auto sent = requestsTo("ResendActivation.php").last();
            EXPECT_EQ(sent.keys(), (QStringList{"email", "username"}));
            EXPECT_EQ(sent.value("username"), QString::fromLatin1(row.name));
            EXPECT_EQ(sent.value("email"), QString::fromLatin1(row.email));
        } else {
            EXPECT_EQ(alert->informativeText(), requestError("ActivationTroubleViewController",
                                                             page->text("ERROR_USERNAME_OR_EMAIL_REQUIRED")));
            EXPECT_EQ(requestsTo("ResendActivation.php").size(), before);
        }
        alert->clickButtonAtIndex(0);
        EXPECT_EQ(navigation->topViewController(), signUp);
    }
}

TEST_F(AccountPagesTest, FailedActivationMailAlsoReturnsToTheSignUpPage) {
    answerFailure("ResendActivation.php", QStringLiteral("EMAIL_INVALID"));
    auto* signUp = push(new ZelkSignUpPageViewController);
    auto* page = push(new ActivationTroubleViewController);
    fill(page, "usernameTextField", "bob");
    page->resendPressed();
    AlertView* alert = waitForAlert(page);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->informativeText(), requestError("ActivationTroubleViewController",
                                                     tableText("URLRequestViewController", "EMAIL_INVALID")));
    alert->clickButtonAtIndex(0);
    EXPECT_EQ(navigation->topViewController(), signUp);
}

TEST_F(AccountPagesTest, EmailRoadRefusesAddressesThatDifferEvenInCaseOnly) {
    struct Case {
        const char* first;
        const char* second;
        const char* refusal;
    };
    const Case cases[] = {{"", "", "ERROR_INVALID_EMAIL"},
                          {"Bob@Example.com", "bob@example.com", "ERROR_EMALS_DONT_MATCH"},
                          {"", "bob@example.com", "ERROR_INVALID_EMAIL"}};
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.first) + "|" + row.second);
        freshNavigation();
        auto* page = push(new EmailSignUpViewController);
        fill(page, "emailTextField", row.first);
        fill(page, "email2TextField", row.second);
        EXPECT_FALSE(page->textFieldShouldReturn(field(page, "email2TextField")));
        AlertView* alert = visibleAlert(page);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->informativeText(),
                  requestError("EmailSignUpViewController", page->text(row.refusal)));
    }
    EXPECT_TRUE(requestsTo("Signup.php").isEmpty());
}

// The account is made with the sign-up page's name and password; the confirmation names the
// address, and both its Back and its Done lead to the start page.
TEST_F(AccountPagesTest, EmailRoadCreatesTheAccountAndItsConfirmationLeadsToTheStartPage) {
    answerSuccess("Signup.php");
    push(new ZelkSignUpPageViewController);
    push(new SignUpActivationViewController);
    auto* page = push(new EmailSignUpViewController);
    page->setUsername("carol");
    page->setPassword("p&ss=w?rd");
    fill(page, "emailTextField", "carol+zelk@example.com");
    QTest::keyClick(field(page, "emailTextField"), Qt::Key_Return);
    EXPECT_TRUE(hasKeyboard(page, "email2TextField"));
    fill(page, "email2TextField", "carol+zelk@example.com");
    QTest::keyClick(field(page, "email2TextField"), Qt::Key_Return);

    auto* success = waitForTopOf<EmailSignUpSuccessViewController>();
    ASSERT_NE(success, nullptr);
    const auto sent = requestsTo("Signup.php").last();
    EXPECT_EQ(sent.value("username"), "carol");
    EXPECT_EQ(sent.value("password"), "p&ss=w?rd");
    EXPECT_EQ(sent.value("email"), "carol+zelk@example.com");
    const QString message = success->findChild<QLabel*>("messageTextView")->text();
    EXPECT_TRUE(message.contains("carol+zelk@example.com")) << message.toStdString();
    EXPECT_TRUE(message.contains("carol ")) << message.toStdString();
    EXPECT_EQ(navigation->viewControllers(), (QList<QWidget*>{root, success}));
    success->donePressed();
    EXPECT_EQ(navigation->topViewController(), root);
}

// While a page's call runs, its action is disabled, the progress view lies over it, and neither
// a press nor the return key sends the call again: one account, one mail, one link, and one
// confirmation page.
TEST_F(AccountPagesTest, ASecondPressWhileTheCallRunsSendsNothing) {
    Settings::sharedSettings().setFacebookAccessToken(QStringLiteral("token"));
    struct Case {
        const char* script;
        const char* action;
        const char* returnField;
        std::function<QWidget*()> open;
        std::function<bool(QWidget*)> isConfirmation;
    };
    const Case cases[] = {
        {"Signup.php", "signupButton", "email2TextField",
         [] {
             auto* page = new EmailSignUpViewController;
             page->setUsername("carol");
             page->setPassword("secret");
             return page;
         },
         [](QWidget* top) { return qobject_cast<EmailSignUpSuccessViewController*>(top) != nullptr; }},
        {"RequestSendUsernameAndPassword.php", "sendButton", "emailTextField",
         [] { return new EmailForgotViewController; },
         [](QWidget* top) { return qobject_cast<ForgotSuccessViewController*>(top) != nullptr; }},
        {"LinkFacebook.php", "linkButton", "passwordField",
         [] {
             auto* page = new LinkFacebookViewController;
             page->setUsername("erin");
             return page;
         },
         [](QWidget* top) { return qobject_cast<LinkFacebookSuccessViewController*>(top) != nullptr; }},
    };
    URLRequestViewController::setRootWidget(window);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.script);
        freshNavigation();
        TestSupport::CFakeWebApi::CAnswer slow{200, R"({"status":"success","result":{"facebookName":"Erin"}})"};
        slow.delayMs = 700;
        fake.answer(scriptPrefix + row.script, slow);
        QWidget* page = push(row.open());
        for (const char* name : {"emailTextField", "email2TextField", "passwordField"}) {
            if (QLineEdit* edit = field(page, name)) {
                edit->setText(name == std::string("passwordField") ? "pw" : "carol@example.com");
            }
        }
        auto* action = page->findChild<QPushButton*>(row.action);
        ASSERT_NE(action, nullptr);
        const size_t before = fake.requestCount();
        QTest::mouseClick(action, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return fake.requestCount() == before + 1; }));

        EXPECT_FALSE(action->isEnabled());
        const QPoint actionCentre = action->mapTo(window, action->rect().center());
        QWidget* pressed = window->childAt(actionCentre);
        QWidget* cover = nullptr;
        for (QWidget* view : window->findChildren<QWidget*>(QStringLiteral("URLRequest"))) {
            cover = view->isVisible() ? view : cover;
        }
        ASSERT_NE(cover, nullptr) << "the progress view shows";
        EXPECT_TRUE(pressed == cover || cover->isAncestorOf(pressed)) << "the progress view lies over the action";
        QTest::mouseClick(action, Qt::LeftButton);
        QTest::keyClick(field(page, row.returnField), Qt::Key_Return);

        ASSERT_TRUE(waitForTop(row.isConfirmation));
        EXPECT_EQ(requestsTo(row.script).size(), 1);
        // The confirmation cuts the navigation back to the start page: one confirmation is there.
        const QList<QWidget*> screens = navigation->viewControllers();
        EXPECT_EQ(std::count_if(screens.begin(), screens.end(), row.isConfirmation), 1);
    }

    // A call that ended in a failure leaves the page with its action enabled again.
    freshNavigation();
    answerFailure("RequestSendUsernameAndPassword.php", QStringLiteral("NO_SUCH_ADDRESS"));
    auto* page = push(new EmailForgotViewController);
    fill(page, "emailTextField", "dave@example.com");
    auto* send = page->findChild<QPushButton*>(QStringLiteral("sendButton"));
    QTest::mouseClick(send, Qt::LeftButton);
    AlertView* alert = waitForAlert(page);
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(send->isEnabled());
    alert->clickButtonAtIndex(0);
    URLRequestViewController::setRootWidget(nullptr);
}

TEST_F(AccountPagesTest, ForgottenAccountByEmailRefusesAnEmptyAddressWithoutAsking) {
    answerSuccess("RequestSendUsernameAndPassword.php");
    auto* page = push(new EmailForgotViewController);
    EXPECT_FALSE(page->textFieldShouldReturn());
    AlertView* alert = visibleAlert(page);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->informativeText(),
              requestError("EmailForgotViewController", page->text("ERROR_INVALID_EMAIL")));
    alert->clickButtonAtIndex(0);
    EXPECT_TRUE(requestsTo("RequestSendUsernameAndPassword.php").isEmpty());

    fill(page, "emailTextField", "dave@example.com");
    EXPECT_TRUE(page->textFieldShouldReturn());
    auto* success = waitForTopOf<ForgotSuccessViewController>();
    ASSERT_NE(success, nullptr);
    EXPECT_EQ(requestsTo("RequestSendUsernameAndPassword.php").last().value("email"), "dave@example.com");
    EXPECT_TRUE(success->findChild<QLabel*>("messageTextView")->text().contains("dave@example.com"));
    EXPECT_EQ(navigation->viewControllers(), (QList<QWidget*>{root, success}));
}

// The request carries the edited name and a password of blanks as typed, while the confirmation
// and the store keep the name the page was opened with.
TEST_F(AccountPagesTest, LinkingSendsTheFieldsButKeepsTheOpeningName) {
    Settings& settings = Settings::sharedSettings();
    settings.setFacebookAccessToken(QStringLiteral("token+/="));
    settings.setSigninType(Settings::SignInTypeZelk);
    answerSuccess("LinkFacebook.php",
                  {{QStringLiteral("facebookName"), QStringLiteral("Erin {ZELK_USERNAME} %1")}});
    auto* page = new LinkFacebookViewController;
    page->setUsername("erin");
    push(page);
    EXPECT_EQ(field(page, "usernameField")->text(), "erin");
    fill(page, "usernameField", "erin2");
    fill(page, "passwordField", "   ");
    QTest::keyClick(field(page, "passwordField"), Qt::Key_Return);

    auto* success = waitForTopOf<LinkFacebookSuccessViewController>();
    ASSERT_NE(success, nullptr);
    const auto sent = requestsTo("LinkFacebook.php").last();
    EXPECT_EQ(sent.value("username"), "erin2");
    EXPECT_EQ(sent.value("password"), "   ");
    EXPECT_EQ(sent.value("accessToken"), "token+/=");
    EXPECT_EQ(success->username(), "erin");
    // The Facebook name is put in as it is: its braces and percent signs stay.
    const QString message = success->findChild<QLabel*>("messageTextView")->text();
    EXPECT_TRUE(message.contains("Erin {ZELK_USERNAME} %1")) << message.toStdString();

    navigation->popViewController(false);
    EXPECT_EQ(navigation->topViewController(), root) << "Back from the confirmation leads to the start page";

    auto* again = push(new LinkFacebookSuccessViewController);
    again->setUsername("erin");
    again->donePressed();
    EXPECT_EQ(settings.signinType(), Settings::SignInTypeFacebook);
    EXPECT_EQ(settings.username(), "erin");
    EXPECT_TRUE(settings.autoPilot().contains(kAutoPilotSignIn));
    EXPECT_EQ(navigation->topViewController(), root);
}

TEST_F(AccountPagesTest, LinkingRefusesOnlyAnEmptyPasswordAndNamesADuplicateInItsOwnWords) {
    answerFailure("LinkFacebook.php", QStringLiteral("FACEBOOK_DUPLICATE_ID"));
    auto* page = new LinkFacebookViewController;
    page->setUsername("erin");
    push(page);
    page->linkTouched();
    AlertView* refusal = visibleAlert(page);
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->informativeText(),
              requestError("LinkFacebookViewController", page->text("ERROR_PASSWORD_REQUIRED")));
    refusal->clickButtonAtIndex(0);
    EXPECT_TRUE(requestsTo("LinkFacebook.php").isEmpty());

    fill(page, "passwordField", "secret");
    page->linkTouched();
    AlertView* duplicate = waitForAlert(page);
    ASSERT_NE(duplicate, nullptr);
    EXPECT_EQ(duplicate->informativeText(),
              requestError("LinkFacebookViewController", page->text("ALERT_FACEBOOK_DUPLICATE_ID")));
    duplicate->clickButtonAtIndex(0);
    EXPECT_TRUE(hasKeyboard(page, "usernameField"));
}

TEST_F(AccountPagesTest, PasswordChangeReportsDifferingPasswordsBeforeAShortOne) {
    struct Case {
        const char* current;
        const char* fresh;
        const char* repeat;
        const char* refusal;
    };
    const Case cases[] = {
        {"old", "12345", "54321", "ERROR_PASSWORDS_DONT_MATCH"},
        {"old", "12345", "12345", "ERROR_PASSWORD_SHORT"},
        {"old", "123456", "123457", "ERROR_PASSWORDS_DONT_MATCH"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.fresh) + "|" + row.repeat);
        freshNavigation();
        auto* page = push(new ChangePasswordViewController);
        fill(page, "oldPasswordField", row.current);
        fill(page, "newPassword1Field", row.fresh);
        fill(page, "newPassword2Field", row.repeat);
        QTest::keyClick(field(page, "newPassword1Field"), Qt::Key_Return);
        AlertView* alert = visibleAlert(page);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->informativeText(),
                  requestError("ChangePasswordViewController", page->text(row.refusal)));
        alert->clickButtonAtIndex(0);
        EXPECT_TRUE(hasKeyboard(page, "newPassword1Field")) << "the submitting field gets the keyboard back";
    }
    EXPECT_TRUE(requestsTo("ChangePassword.php").isEmpty());
}

// An empty current password goes out unchanged; the new one is stored and the confirmation
// takes the form's place, so Done returns to the page below.
TEST_F(AccountPagesTest, PasswordChangeStoresTheNewPasswordAndReplacesTheForm) {
    Settings& settings = Settings::sharedSettings();
    settings.setUsername("frank");
    settings.setPassword("before");
    answerSuccess("ChangePassword.php");
    auto* below = push(new QWidget);
    auto* page = push(new ChangePasswordViewController);
    fill(page, "newPassword1Field", "n3w pass&word");
    fill(page, "newPassword2Field", "n3w pass&word");
    page->doChangePassword();

    auto* confirm = waitForTopOf<ChangePasswordConfirmViewController>();
    ASSERT_NE(confirm, nullptr);
    const auto sent = requestsTo("ChangePassword.php").last();
    EXPECT_EQ(sent.value("username"), "frank");
    EXPECT_EQ(sent.value("password"), "");
    EXPECT_TRUE(sent.contains("password"));
    EXPECT_EQ(sent.value("newpassword"), "n3w pass&word");
    EXPECT_EQ(settings.password(), "n3w pass&word");
    EXPECT_EQ(navigation->viewControllers(), (QList<QWidget*>{root, below, confirm}));
    confirm->donePressed();
    EXPECT_EQ(navigation->topViewController(), below);
}

TEST_F(AccountPagesTest, RefusedPasswordChangeStoresNothing) {
    Settings& settings = Settings::sharedSettings();
    settings.setPassword("before");
    answerFailure("ChangePassword.php", QStringLiteral("AUTHENTICATION_FAILED"));
    auto* page = push(new ChangePasswordViewController);
    fill(page, "oldPasswordField", "wrong");
    fill(page, "newPassword1Field", "123456");
    fill(page, "newPassword2Field", "123456");
    page->doChangePassword();
    AlertView* alert = waitForAlert(page);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->informativeText(),
              requestError("ChangePasswordViewController",
                           tableText("URLRequestViewController", "AUTHENTICATION_FAILED")));
    EXPECT_EQ(settings.password(), "before");
    EXPECT_EQ(navigation->topViewController(), page);
}

TEST_F(AccountPagesTest, EmailChangeReportsThePasswordFirstThenTheAddresses) {
    struct Case {
        const char* password;
        const char* first;
        const char* second;
        const char* refusal;
    };
    const Case cases[] = {
        {"", "", "x@example.com", "ERROR_PASSWORD_REQUIRED"},
        {"", "a@example.com", "a@example.com", "ERROR_PASSWORD_REQUIRED"},
        {"pw", "", "", "ERROR_EMAIL_REQUIRED"},
        {"pw", "a@example.com", "A@example.com", "ERROR_EMAILS_DONT_MATCH"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.password) + "|" + row.first + "|" + row.second);
        freshNavigation();
        auto* page = push(new ChangeEmailViewController);
        fill(page, "passwordField", row.password);
        fill(page, "email1Field", row.first);
        fill(page, "email2Field", row.second);
        page->doUpdateEmail();
        AlertView* alert = visibleAlert(page);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->informativeText(),
                  requestError("ChangeEmailViewController", page->text(row.refusal)));
    }
    EXPECT_TRUE(requestsTo("ChangeEmail.php").isEmpty());
}

TEST_F(AccountPagesTest, EmailChangeSendsTheNewAddressAndReplacesTheForm) {
    Settings::sharedSettings().setUsername("frank");
    answerSuccess("ChangeEmail.php");
    auto* page = push(new ChangeEmailViewController);
    fill(page, "passwordField", "secret");
    fill(page, "email1Field", "frank@example.org");
    fill(page, "email2Field", "frank@example.org");
    QTest::keyClick(field(page, "email2Field"), Qt::Key_Return);
    auto* confirm = waitForTopOf<ChangeEmailConfirmViewController>();
    ASSERT_NE(confirm, nullptr);
    const auto sent = requestsTo("ChangeEmail.php").last();
    EXPECT_EQ(sent.value("username"), "frank");
    EXPECT_EQ(sent.value("password"), "secret");
    EXPECT_EQ(sent.value("newemail"), "frank@example.org");
    EXPECT_EQ(navigation->viewControllers(), (QList<QWidget*>{root, confirm}));
}

// A failed request (here an answer asking for proxy credentials) neither logs nor shows the
// query that carries the passwords; only the script is named.
TEST_F(AccountPagesTest, NoPasswordOfARequestReachesTheLogOrTheAlert) {
    fake.answer(scriptPrefix + "ChangePassword.php", {407, "", "text/plain"});
    Settings::sharedSettings().setUsername("frank");
    AlertView* alert = nullptr;
    std::string logged;
    {
        TestSupport::CLogCapture output(STDOUT_FILENO);
        TestSupport::CLogCapture errors(STDERR_FILENO);
        auto* page = push(new ChangePasswordViewController);
        fill(page, "oldPasswordField", "OldSecretValue");
        fill(page, "newPassword1Field", "NewSecretValue");
        fill(page, "newPassword2Field", "NewSecretValue");
        page->doChangePassword();
        alert = waitForAlert(page);
        logged = output.text() + errors.text();
    }
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(requestsTo("ChangePassword.php").size(), 1);
    for (const char* secret : {"OldSecretValue", "NewSecretValue"}) {
        EXPECT_FALSE(alert->informativeText().contains(secret)) << alert->informativeText().toStdString();
        EXPECT_EQ(logged.find(secret), std::string::npos) << logged;
    }
    EXPECT_NE(logged.find("ChangePassword.php"), std::string::npos)
        << "the script is still named: " << logged;
}

class StartPageWiringTest : public AccountPagesFixture {
protected:
    StartPageViewController* showStartPage() {
        delete navigation.data();
        auto* start = new StartPageViewController;
        navigation = new NavigationController(start, window);
        navigation->resize(window->size());
        navigation->show();
        return start;
    }
};

TEST_F(StartPageWiringTest, StartPageOpensSignUpAndTheForgottenAccount) {
    StartPageViewController* start = showStartPage();
    start->signupTouched();
    EXPECT_NE(qobject_cast<ZelkSignUpPageViewController*>(navigation->topViewController()), nullptr);
    navigation->popToRootViewController(false);
    start->forgotPasswordTouched();
    EXPECT_NE(qobject_cast<ForgotViewController*>(navigation->topViewController()), nullptr);
}

// The talk screen's hand-over: the sign-up page first (the link key then stays), else the link
// page with the stored user name.
TEST_F(StartPageWiringTest, StartPageOpensThePageTheAutopilotAsksFor) {
    struct Case {
        bool signUp;
        bool link;
        const char* opened;
        bool linkKeyLeft;
    };
    const Case cases[] = {{true, false, "ZelkSignUpPageViewController", false},
                          {false, true, "LinkFacebookViewController", false},
                          {true, true, "ZelkSignUpPageViewController", true},
                          {false, false, "StartPageViewController", false}};
    Settings& settings = Settings::sharedSettings();
    settings.setUsername("kim");
    for (const Case& row : cases) {
        SCOPED_TRACE(row.opened);
        settings.autoPilot().clear();
        if (row.signUp) {
            settings.autoPilot().insert(kAutoPilotSignUp, QString());
        }
        if (row.link) {
            settings.autoPilot().insert(kAutoPilotLinkFacebook, QString());
        }
        showStartPage();
        QWidget* top = navigation->topViewController();
        EXPECT_STREQ(top->metaObject()->className(), row.opened);
        if (auto* link = qobject_cast<LinkFacebookViewController*>(top)) {
            EXPECT_EQ(link->username(), "kim");
        }
        EXPECT_FALSE(settings.autoPilot().contains(kAutoPilotSignUp));
        EXPECT_EQ(settings.autoPilot().contains(kAutoPilotLinkFacebook), row.linkKeyLeft);
    }
    settings.autoPilot().clear();
}

// Done on either Facebook confirmation stores the Facebook sign-in; the start page, shown again,
// takes the sign-in step at once.
TEST_F(StartPageWiringTest, FacebookConfirmationsHandTheSignInToTheStartPage) {
    Settings& settings = Settings::sharedSettings();
    for (const bool signUp : {true, false}) {
        SCOPED_TRACE(signUp ? "sign-up" : "link");
        settings.setSigninType(Settings::SignInTypeZelk);
        settings.setUsername("someone");
        StartPageViewController* start = showStartPage();
        FacebookSignInConfirmationPage* confirmation =
            signUp ? static_cast<FacebookSignInConfirmationPage*>(new FacebookSignUpSuccessViewController)
                   : new LinkFacebookSuccessViewController;
        confirmation->setUsername("lou");
        navigation->pushViewController(confirmation, false);
        confirmation->donePressed();
        EXPECT_EQ(navigation->topViewController(), start);
        EXPECT_EQ(settings.signinType(), Settings::SignInTypeFacebook);
        EXPECT_EQ(settings.username(), "lou");
        EXPECT_FALSE(settings.autoPilot().contains(kAutoPilotSignIn)) << "the start page took the step";
    }
}

TEST(AccountPagePlaceholdersTest, ValuesAreNeverSearchedForPlaceholders) {
    struct Case {
        QString text;
        AccountPage::Placeholders values;
        QString filled;
    };
    const Case cases[] = {
        {"{EMAIL} for {ZELK_USERNAME}", {{"{EMAIL}", "a@b"}, {"{ZELK_USERNAME}", "ann"}}, "a@b for ann"},
        {"{FACEBOOK_NAME}/{ZELK_USERNAME}",
         {{"{FACEBOOK_NAME}", "{ZELK_USERNAME}"}, {"{ZELK_USERNAME}", "ann"}},
         "{ZELK_USERNAME}/ann"},
        {"{EMAIL}{EMAIL}", {{"{EMAIL}", "%1 %s"}}, "%1 %s%1 %s"},
        {"no placeholder {", {{"{EMAIL}", "x"}}, "no placeholder {"},
        {"{EMAIL}", {{"{EMAIL}", QString()}}, ""},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(AccountPage::fillPlaceholders(row.text, row.values), row.filled) << row.text.toStdString();
    }
}

} // namespace
