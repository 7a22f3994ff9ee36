// Tell a friend's channels (mail and text-message links, the Facebook dialogs at the Facebook
// fake, the menu) and the Twitter client and screens against a loopback Twitter fake that checks
// every OAuth signature.

#include "Classes/Services/ActionSheet.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/PendingRequestViewController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Social/TellAFriend.h"
#include "Classes/Social/TwitterEngine.h"
#include "Classes/Social/TwitterMessageViewController.h"
#include "Classes/Social/TwitterSignInViewController.h"

#include "tests/Classes/support/FakeFacebook.h"
#include "tests/Classes/support/FakeTwitter.h"
#include "tests/Classes/support/ManualTimerService.h"
#include "tests/Classes/support/ScreenTestSupport.h"
#include "tests/support/PlainListener.h"
#include "tests/support/QtTestSupport.h"

#include <QtCore/QUrlQuery>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include <gtest/gtest.h>

#include <functional>

namespace {

using TestSupport::gone;
using TestSupport::waitUntil;

QString text(const char* table, const char* key) { return StringTable::text(QLatin1String(table), QLatin1String(key)); }

// Takes the links the desktop would open for a scheme, for its lifetime.
class LinkRecorder : public QObject {
    Q_OBJECT
public:
    explicit LinkRecorder(const QString& scheme) : scheme(scheme) { QDesktopServices::setUrlHandler(scheme, this, "open"); }
    ~LinkRecorder() override { QDesktopServices::unsetUrlHandler(scheme); }
    Q_INVOKABLE void open(const QUrl& url) { opened.append(url); }
    QList<QUrl> opened;

private:
    QString scheme;
};

// The first screen of the type presented over the window, or null.
template <typename Screen>
Screen* presented(QWidget& window) {
    for (Screen* screen : window.findChildren<Screen*>()) {
        if (screen->isVisible()) {
            return screen;
        }
    }
    return nullptr;
}

class TwitterTest : public ::testing::Test {
protected:
    void SetUp() override {
        Settings& settings = Settings::sharedSettings();
        settings.setTwitterUsername(QString());
        settings.setTwitterPassword(QString());
        twitter.addAccount("zelkfan", "p@ss w&rd+");
        window.resize(320, 480);
        window.show();
    }
    void TearDown() override {
        TestSupport::deleteChildScreens(window);
    }

    TwitterSignInViewController* showSignIn(const QString& body) {
        auto* signIn = new TwitterSignInViewController();
        signIn->setMessageBody(body);
        ModalPresentation::present(&window, signIn);
        return signIn;
    }

    FakeTwitter twitter;
    QWidget window;
};

// ---- The Twitter client ---------------------------------------------------------------------

TEST(TwitterEngineTest, TheSignatureMatchesTheOAuthExample) {
    // The worked example of OAuth 1.0 (HMAC-SHA1) for a GET with a query.
    const QByteArray header = TwitterEngine::authorizationHeader(
        "GET", QUrl(QStringLiteral("http://photos.example.net/photos?file=vacation.jpg&size=original")), {},
        QStringLiteral("dpf43f3p2l4k3l03"), QStringLiteral("kd94hf93k423kf44"), QStringLiteral("nnch734d00sl2jdk"),
        QStringLiteral("pfkkdhi9sl3r4s00"), QStringLiteral("kllo9940pd9333jh"), QStringLiteral("1191242096"));
    EXPECT_TRUE(header.startsWith("OAuth "));
    EXPECT_TRUE(header.contains("oauth_signature=\"tR3%2BTy81lMeYAr%2FFid0kMTYa%2FWM%3D\"")) << header.toStdString();
    EXPECT_TRUE(header.contains("oauth_token=\"nnch734d00sl2jdk\""));
}

// ---- Composing ------------------------------------------------------------------------------

TEST_F(TwitterTest, TheCounterStopsTheTextAt134Characters) {
    ManualTimerService timers;
    auto* compose = new TwitterMessageViewController();
    compose->setMessageBody(QString(134, QLatin1Char('a')));
    ModalPresentation::present(&window, compose);
    EXPECT_EQ(compose->maxMessageLength(), 134);
    EXPECT_EQ(compose->counterLabel()->text(), QStringLiteral("0"));
    compose->messageTextView()->setFocus();
    QTest::keyClick(compose->messageTextView(), Qt::Key_B);
    EXPECT_EQ(compose->messageTextView()->toPlainText().size(), 134);
    EXPECT_FALSE(compose->messageTextView()->toPlainText().contains(QLatin1Char('b')));
    QTest::keyClick(compose->messageTextView(), Qt::Key_Backspace);
    QTest::keyClick(compose->messageTextView(), Qt::Key_B);
    EXPECT_TRUE(compose->messageTextView()->toPlainText().endsWith(QLatin1Char('b')));
    EXPECT_EQ(compose->messageTextView()->toPlainText().size(), 134);
    QTest::keyClick(compose->messageTextView(), Qt::Key_C);
    EXPECT_EQ(compose->messageTextView()->toPlainText().size(), 134);
    EXPECT_EQ(compose->counterLabel()->text(), QStringLiteral("0"));
}

// The limit holds for every edit, not only typing: a paste, a drop or an input method's commit
// that would pass 134 characters is refused whole; one that fits goes in.
TEST_F(TwitterTest, EveryRoadIntoTheTextKeepsTheLimit) {
    ManualTimerService timers;
    using Road = std::function<void(QPlainTextEdit*, const QString&)>;
    const Road paste = [](QPlainTextEdit* text, const QString& inserted) {
        QGuiApplication::clipboard()->setText(inserted);
        text->paste();
    };
    const Road pasteKey = [](QPlainTextEdit* text, const QString& inserted) {
        QGuiApplication::clipboard()->setText(inserted);
        QTest::keyClick(text, Qt::Key_V, Qt::ControlModifier);
    };
    const Road drop = [](QPlainTextEdit* text, const QString& inserted) {
        TestSupport::dropText(text, static_cast<int>(text->toPlainText().size()), inserted);
    };
    const Road commit = [](QPlainTextEdit* text, const QString& inserted) { TestSupport::commitText(text, inserted); };
    struct Case {
        const char* road;
        Road insert;
        int inserted;
        int length;
    };
    const Case cases[] = {
        {"paste", paste, 10, 130},        {"paste", paste, 4, 134},
        {"Ctrl+V", pasteKey, 5, 130},     {"drop", drop, 10, 130},
        {"drop", drop, 4, 134},           {"input method", commit, 10, 130},
        {"input method", commit, 4, 134},
    };
    for (const Case& c : cases) {
        auto* compose = new TwitterMessageViewController();
        compose->setMessageBody(QString(130, QLatin1Char('a')));
        ModalPresentation::present(&window, compose);
        QPlainTextEdit* text = compose->messageTextView();
        text->setFocus();
        text->moveCursor(QTextCursor::End);
        c.insert(text, QString(c.inserted, QLatin1Char('b')));
        EXPECT_EQ(text->toPlainText().size(), c.length) << c.road << " of " << c.inserted;
        EXPECT_EQ(compose->counterLabel()->text(), QStringLiteral("4")) << "the count before the edit";
        ModalPresentation::dismiss(compose, false);
    }
}

TEST_F(TwitterTest, APostIsTheTextWithTheHashtagSignedForTheStoredAccount) {
    Settings::sharedSettings().setTwitterUsername(QStringLiteral("zelkfan"));
    Settings::sharedSettings().setTwitterPassword(QStringLiteral("p@ss w&rd+"));
    QPointer<TwitterMessageViewController> compose = new TwitterMessageViewController();
    compose->setMessageBody(QStringLiteral("0123456789"));
    ModalPresentation::present(&window, compose);
    compose->tweetPressed();
    ASSERT_TRUE(waitUntil([&] { return gone(compose); }));
    EXPECT_EQ(twitter.statuses(), std::vector<std::string>{"0123456789 #Zelk"});
    EXPECT_EQ(twitter.badSignatures(), 0);
    // A new token for the post: the access-token request, then the update.
    EXPECT_EQ(twitter.requestCount(), 2u);
}

// ---- Signing in -----------------------------------------------------------------------------

TEST_F(TwitterTest, SigningInStoresTheAccountAndOpensTheComposeScreenAfterTheSignInHasGone) {
    for (bool follow : {false, true}) {
        ManualTimerService timers;
        Settings::sharedSettings().setTwitterUsername(QString());
        Settings::sharedSettings().setTwitterPassword(QString());
        QPointer<TwitterSignInViewController> signIn = showSignIn(QStringLiteral("Come talk on Zelk"));
        signIn->usernameField()->setText(QStringLiteral("zelkfan"));
        signIn->passwordField()->setText(QStringLiteral("p@ss w&rd+"));
        signIn->followSwitch()->setChecked(follow);
        const size_t before = twitter.requestCount();
        signIn->savePresed();
        ASSERT_TRUE(waitUntil([&] { return gone(signIn); })) << follow;
        EXPECT_EQ(twitter.requestCount() - before, follow ? 2u : 1u);
        EXPECT_EQ(twitter.follows().size(), follow ? 1u : 0u);
        if (follow) {
            EXPECT_EQ(twitter.follows().back(), text("TwitterSignInViewController", "TWITTER_FOLLOW_ACCOUNT").toStdString());
        }
        EXPECT_EQ(Settings::sharedSettings().twitterUsername(), QStringLiteral("zelkfan"));
        EXPECT_EQ(Settings::sharedSettings().twitterPassword(), QStringLiteral("p@ss w&rd+"));
        // The compose screen opens 0.02 s after the sign-in screen went.
        timers.advance(19);
        EXPECT_EQ(presented<TwitterMessageViewController>(window), nullptr);
        timers.advance(1);
        TwitterMessageViewController* compose = presented<TwitterMessageViewController>(window);
        ASSERT_NE(compose, nullptr);
        EXPECT_EQ(compose->messageTextView()->toPlainText(), QStringLiteral("Come talk on Zelk"));
        delete compose;
    }
    EXPECT_EQ(twitter.badSignatures(), 0);
}

TEST_F(TwitterTest, CancelOpensNothing) {
    ManualTimerService timers;
    QPointer<TwitterSignInViewController> signIn = showSignIn(QStringLiteral("text"));
    signIn->cancelPressed();
    ASSERT_TRUE(gone(signIn));
    timers.advance(1000);
    EXPECT_EQ(presented<TwitterMessageViewController>(window), nullptr);
    EXPECT_EQ(twitter.requestCount(), 0u);
}

TEST_F(TwitterTest, AFailureShowsTheServicesTextTheBodyOrTheUnknownErrorAndStoresNothing) {
    const struct {
        const char* name;
        int status;
        std::string body;
        QString shown;
    } cases[] = {
        {"JSON with error", 403, "{\"error\":\"Rate limit %@ exceeded\"}", QStringLiteral("Rate limit %@ exceeded")},
        {"JSON without error", 500, "{\"errors\":[]}", text("TwitterSignInViewController", "ALERT_REQUEST_FAILURE_UNKNOWN_ERROR")},
        {"not JSON", 502, "Bad gateway", QStringLiteral("Bad gateway")},
        {"no body", 500, "", text("TwitterSignInViewController", "ALERT_REQUEST_FAILURE_UNKNOWN_ERROR")},
        // An answer longer than any of the service's is cut off and read as none.
        {"an answer of megabytes", 200, std::string(6 * 1024 * 1024, 'x'),
         text("TwitterSignInViewController", "ALERT_REQUEST_FAILURE_UNKNOWN_ERROR")},
    };
    for (const auto& row : cases) {
        twitter.failNext(FakeTwitter::accessTokenPath, row.status, row.body);
        QPointer<TwitterSignInViewController> signIn = showSignIn(QStringLiteral("text"));
        signIn->usernameField()->setText(QStringLiteral("zelkfan"));
        signIn->passwordField()->setText(QStringLiteral("p@ss w&rd+"));
        signIn->savePresed();
        ASSERT_TRUE(waitUntil([&] { return signIn->failureAlert() != nullptr; })) << row.name;
        // The service's text fills the format as it is.
        EXPECT_EQ(signIn->failureAlert()->informativeText(),
                  text("TwitterSignInViewController", "ALERT_REQUEST_FAILURE_BODY").replace(QStringLiteral("%@"), row.shown))
            << row.name;
        EXPECT_TRUE(Settings::sharedSettings().twitterUsername().isEmpty());
        signIn->failureAlert()->clickButtonAtIndex(0);
        EXPECT_FALSE(gone(signIn));
        delete signIn.data();
    }
}

// Without the app's consumer key and secret, or with an address that is not HTTPS, the user's
// password goes nowhere and the sign-in fails with the reason.
TEST_F(TwitterTest, WithoutAConfiguredConsumerKeyOrASecureAddressNothingIsSentAndTheSignInFails) {
    TestSupport::PlainListener plain;
    const struct {
        const char* name;
        std::function<void(Settings&)> configure;
        const char* reason;
    } cases[] = {
        {"no consumer key",
         [](Settings& settings) {
             settings.setTwitterConsumerKey(QString());
             settings.setTwitterConsumerSecret(QString());
         },
         "ERROR_NOT_CONFIGURED"},
        {"an address in the clear",
         [&](Settings& settings) {
             settings.setTwitterAccessTokenURL(QStringLiteral("http://127.0.0.1:%1/oauth/access_token").arg(plain.port()));
         },
         "ERROR_NOT_SECURE"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        FakeTwitter configured;
        test.configure(Settings::sharedSettings());
        QPointer<TwitterSignInViewController> signIn = showSignIn(QStringLiteral("text"));
        signIn->usernameField()->setText(QStringLiteral("zelkfan"));
        signIn->passwordField()->setText(QStringLiteral("p@ss w&rd+"));
        signIn->savePresed();
        ASSERT_TRUE(waitUntil([&] { return signIn->failureAlert() != nullptr; }));
        EXPECT_TRUE(signIn->failureAlert()->informativeText().contains(text("TwitterEngine", test.reason)));
        EXPECT_EQ(configured.requestCount(), 0u);
        EXPECT_EQ(plain.connections, 0);
        signIn->failureAlert()->clickButtonAtIndex(0);
        delete signIn.data();
    }
}

// ---- Tell a friend --------------------------------------------------------------------------

class TellAFriendTest : public TwitterTest {
protected:
    void SetUp() override {
        TwitterTest::SetUp();
        FakeFacebookAddresses::pointAt(facebook);
        TellAFriend::get()->setInViewController(&window);
    }
    TestSupport::CFakeWebApi facebook;
    FakeFacebookPages pages;
};

TEST_F(TellAFriendTest, TheMenuWithoutTextMessagesMapsItsFourButtonsAndResetsTheWallMessage) {
    LinkRecorder mail(QStringLiteral("mailto"));
    TellAFriend* shared = TellAFriend::get();
    shared->setFacebookMessage(QStringLiteral("an earlier wall message"));
    const struct {
        int index;
        const char* opens;
    } cases[] = {{0, "mail"}, {1, "facebook"}, {2, "twitter"}, {3, "nothing"}};
    for (const auto& row : cases) {
        TellAFriend::showWithEmailBodySmsBodyTwitterBodyFacebookStatusFacebookAppRequestMessage(
            QStringLiteral("mail body"), QStringLiteral("sms body"), QStringLiteral("tweet"), QStringLiteral("status"),
            QStringLiteral("requests"));
        EXPECT_EQ(shared->facebookMessage(), text("TellAFriend", "FACEBOOK_WALL_DEFAULT_MESSAGE"));
        ActionSheet* menu = shared->menuSheet();
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->numberOfButtons(), 4);
        EXPECT_EQ(menu->cancelButtonIndex(), 3);
        shared->setInViewController(&window);
        const qsizetype mails = mail.opened.size();
        menu->clickButtonAtIndex(row.index);
        EXPECT_EQ(mail.opened.size() - mails, std::string(row.opens) == "mail" ? 1 : 0) << row.index;
        EXPECT_EQ(shared->facebookActionSheet() != nullptr && shared->facebookActionSheet()->isVisible(),
                  std::string(row.opens) == "facebook");
        TwitterSignInViewController* signIn = presented<TwitterSignInViewController>(window);
        EXPECT_EQ(signIn != nullptr, std::string(row.opens) == "twitter");
        if (shared->facebookActionSheet()) {
            shared->facebookActionSheet()->clickButtonAtIndex(3);
        }
        delete signIn;
    }
    EXPECT_TRUE(pages.opened.isEmpty());
}

TEST_F(TellAFriendTest, AMailIsAMailtoLinkWithTheSubjectAndPlainTextBodyOrTheNoMailNotice) {
    {
        LinkRecorder mail(QStringLiteral("mailto"));
        TellAFriend::showEmailWithBodyInViewController(QStringLiteral("<p>Join me &amp; talk</p>"), &window);
        ASSERT_EQ(mail.opened.size(), 1);
        const QUrlQuery query(mail.opened.at(0));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), text("TellAFriend", "EMAIL_SUBJECT"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), QStringLiteral("Join me & talk"));
        EXPECT_EQ(TellAFriend::get()->emailAlert(), nullptr);
    }
    // No program takes the link.
    TellAFriend::showEmailWithBodyInViewController(QStringLiteral("body"), &window);
    ASSERT_NE(TellAFriend::get()->emailAlert(), nullptr);
    EXPECT_EQ(TellAFriend::get()->emailAlert()->text(), text("TellAFriend", "ALERT_NO_EMAIL_TITLE"));
    TellAFriend::get()->emailAlert()->clickButtonAtIndex(0);
}

TEST_F(TellAFriendTest, TheNumberRoadCopiesTheTextAndOpensAnEncodedSmsLink) {
    ManualTimerService timers;
    LinkRecorder sms(QStringLiteral("sms"));
    TellAFriend::showSmsWithBodyInViewController(QStringLiteral("Talk to me on Zelk"), &window);
    QInputDialog* number = TellAFriend::get()->numberDialog();
    ASSERT_NE(number, nullptr);
    number->setTextValue(QStringLiteral("+1 555 0100&body=x"));
    number->accept();
    // The question comes at the next turn, after the picker has gone.
    EXPECT_EQ(TellAFriend::get()->smsAlert(), nullptr);
    timers.advance(0);
    ASSERT_NE(TellAFriend::get()->smsAlert(), nullptr);
    TellAFriend::get()->smsAlert()->clickButtonAtIndex(0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Talk to me on Zelk"));
    ASSERT_EQ(sms.opened.size(), 1);
    EXPECT_EQ(sms.opened.at(0).toString(QUrl::FullyEncoded), QStringLiteral("sms:+1%20555%200100%26body%3Dx"));
    EXPECT_FALSE(sms.opened.at(0).hasQuery());
}

TEST_F(TellAFriendTest, TwitterOpensTheComposeScreenOnlyWithAStoredNameAndPassword) {
    const struct {
        const char* username;
        const char* password;
        bool compose;
    } cases[] = {{"zelkfan", "", false}, {"", "secret", false}, {"zelkfan", "secret", true}};
    for (const auto& row : cases) {
        Settings::sharedSettings().setTwitterUsername(QLatin1String(row.username));
        Settings::sharedSettings().setTwitterPassword(QLatin1String(row.password));
        TellAFriend::showTwitterWithBodyInViewController(QStringLiteral("tweet text"), &window);
        auto* compose = presented<TwitterMessageViewController>(window);
        auto* signIn = presented<TwitterSignInViewController>(window);
        EXPECT_EQ(compose != nullptr, row.compose) << row.username << "/" << row.password;
        EXPECT_EQ(signIn != nullptr, !row.compose);
        if (compose) {
            EXPECT_EQ(compose->messageTextView()->toPlainText(), QStringLiteral("tweet text"));
        }
        if (signIn) {
            EXPECT_EQ(signIn->messageBody(), QStringLiteral("tweet text"));
        }
        delete compose;
        delete signIn;
    }
}

TEST_F(TellAFriendTest, EachFacebookDialogReachesTheFakeWithItsParameters) {
    const QString wall = QStringLiteral("wall text");
    TellAFriend::showFacebookWallWithMessageInViewController(wall, &window);
    TellAFriend::showFacebookStatusWithMessageInViewController(QStringLiteral("status text"), &window);
    TellAFriend::showFacebookAppRequestsWithMessageInViewController(QStringLiteral("requests text"), &window);
    ASSERT_EQ(pages.opened.size(), 3);
    const struct {
        const char* path;
        QList<QPair<QString, QString>> parameters;
    } expected[] = {
        {"/www/dialog/stream.publish",
         {{"message", wall},
          {"link", text("TellAFriend", "FACEBOOK_WALL_LINK")},
          {"caption", text("TellAFriend", "FACEBOOK_WALL_LINK_CAPTION")},
          {"picture", text("TellAFriend", "FACEBOOK_WALL_IMAGE_URL")},
          {"description", text("TellAFriend", "FACEBOOK_WALL_DESCRIPTION")}}},
        {"/www/dialog/stream.publish", {{"message", "status text"}}},
        {"/www/dialog/apprequests", {{"message", "requests text"}}},
    };
    for (int index = 0; index < 3; ++index) {
        const QUrl& page = pages.opened.at(index);
        EXPECT_EQ(page.path(), QLatin1String(expected[index].path));
        for (const auto& [name, value] : expected[index].parameters) {
            EXPECT_EQ(QUrlQuery(page).queryItemValue(name, QUrl::FullyDecoded), value) << index << " " << name.toStdString();
        }
    }
}

} // namespace

#include "TellAFriendAndTwitterTest.moc"
