#include "Classes/Channel/ChannelKeywordsViewController.h"
#include "Classes/Channel/ChannelSettingsViewController.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/LanguagesManager.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/NavigationController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Shell/FlipsideStartViewController.h"
#include "Classes/Support/SupportViewController.h"
#include "Classes/WebPage/WebViewController.h"
#include "tests/Platform/CTemporaryFolder.h"

#include "tests/support/CFakeWebApi.h"
#include "tests/support/CLogCapture.h"
#include "tests/support/CRefusedPort.h"
#include "tests/support/PlainListener.h"
#include "tests/support/QtTestSupport.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QDesktopServices>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QProgressBar>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

namespace {

using TestSupport::CFakeWebApi;
using TestSupport::waitUntil;

// Receives what the page hands to the system to open.
class OpenedLinks : public QObject {
    Q_OBJECT
public:
    OpenedLinks() {
        for (const char* scheme : schemes) {
            QDesktopServices::setUrlHandler(scheme, this, "open");
        }
    }
    ~OpenedLinks() override {
        for (const char* scheme : schemes) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }
    static constexpr const char* schemes[] = {"http", "zelk", "sfri", "mailto"};
    QList<QUrl> links;
public Q_SLOTS:
    void open(const QUrl& url) { links << url; }
};

const char* const linkPage = R"(<html><body>
<a id="outside" href="sfri://example.org/deal?x=1">outside</a>
<a id="app" href="zelk:?tune#100">app</a>
<a id="mail" href="mailto:someone@example.org">mail</a>
<iframe id="frame" srcdoc="<a id='framed' href='zelk:?terms#no'>framed</a>"></iframe>
</body></html>)";

// A page whose frames and script try the special addresses on their own.
const char* const pushyPage = R"(<html><body>
<iframe src="sfri://example.org/framed"></iframe>
<iframe src="zelk:?terms#accept"></iframe>
<iframe src="mailto:frame@example.org"></iframe>
<script>setTimeout(function () { window.location.href = 'zelk:?terms#no'; }, 100);</script>
</body></html>)";

class WebViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Settings::sharedSettings().setWebAPIBase(QString::fromStdString(fake.baseUrl()));
        Settings::sharedSettings().setWebAPICAFile(QString::fromStdString(fake.caFile()));
        fake.answer("/zelk_app/inapp_start.php", {200, linkPage, "text/html"});
    }

    std::unique_ptr<WebViewController> showPage(const QString& interfaceFile = "ModalWebView") {
        auto page = std::make_unique<WebViewController>(interfaceFile);
        page->setSource("settings");
        page->setDestination("help");
        page->resize(320, 480);
        QObject::connect(page.get(), &WebViewController::dismissed, [this] { ++dismissals; });
        page->show();
        return page;
    }

    static bool pageShows(WebViewController& page, const QString& path) {
        return page.webView()->url().path() == path && page.loadedInitial() && !page.activityView()->isVisible();
    }

    // The requests of the page itself (the engine also asks for a favicon).
    std::vector<std::string> pageRequests() const {
        std::vector<std::string> lines;
        for (const std::string& line : fake.requestLines()) {
            if (line.find("/inapp_start.php") != std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // The user's press of Return on the link the script names (focused first), as a click would.
    static void pressLink(WebViewController& page, const QString& link) {
        bool focused = false;
        page.webView()->page()->runJavaScript(link + QStringLiteral(".focus()"), [&](const QVariant&) { focused = true; });
        ASSERT_TRUE(waitUntil([&] { return focused; }));
        QWidget* input = page.webView()->focusProxy();
        QTest::sendKeyEvent(QTest::Press, input, Qt::Key_Return, QStringLiteral("\r"), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, input, Qt::Key_Return, QStringLiteral("\r"), Qt::NoModifier);
    }
    static QString link(const char* id) { return QStringLiteral("document.getElementById('%1')").arg(QLatin1String(id)); }

    // Lets the engine act on whatever it was handed.
    static void settle() {
        QElapsedTimer settle;
        settle.start();
        waitUntil([&] { return settle.elapsed() > 700; });
    }

    CFakeWebApi fake;
    int dismissals = 0;
};

TEST_F(WebViewControllerTest, ThePageUrlNamesWhereTheUserComesFromAndEscapesEveryEscapedValue) {
    Settings& settings = Settings::sharedSettings();
    settings.setSigninType(Settings::SignInTypeZelk);
    settings.setUsername("a&b=c");
    settings.setPassword("p w&x=1");
    settings.setChannel(4711);
    const QByteArray base = QByteArray::fromStdString(fake.baseUrl()) + "/inapp_start.php";

    struct Case {
        const char* name;
        QString source;
        QString destination;
        bool authParams;
        WebViewController::Parameters extras;
        QByteArray query;
    };
    const Case cases[] = {
        {"plain", "settings", "help", false, {}, "?source=settings&destination=help&lang=en"},
        {"no destination", "push", QString(), false, {}, "?source=push&lang=en"},
        {"blanks", "my place", "a b", false, {}, "?source=my place&destination=a%20b&lang=en"},
        {"identity", "settings", "account", true, {},
         "?source=settings&destination=account&udid=&authtype=ZELK&username=a%26b%3Dc&password=p%20w%26x%3D1"
         "&fbtoken=&currentFrequency=4711&lang=en"},
        {"extras", "push", "news", false, {{"id", "7&8"}, {"k", "v"}},
         "?source=push&destination=news&lang=en&id=7%268&k=v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebViewController page("WebView");
        page.setSource(c.source);
        page.setDestination(c.destination);
        page.setAuthParams(c.authParams);
        page.setExtraParameters(c.extras);
        EXPECT_EQ(page.pageURL(), base + c.query);
    }
    settings.setPassword("");
}

TEST_F(WebViewControllerTest, TheBlankPageLeadsToThePageOfTheWebApiAndItsSpecialLinksOpenOutside) {
    OpenedLinks opened;
    auto page = showPage();
    ASSERT_TRUE(waitUntil([&] { return pageShows(*page, "/zelk_app/inapp_start.php"); }));
    ASSERT_EQ(pageRequests().size(), 1u);
    EXPECT_EQ(pageRequests()[0], "GET /zelk_app/inapp_start.php?source=settings&destination=help&lang=en HTTP/1.1");
    EXPECT_TRUE(page->doneButton()->isVisible());

    const struct {
        const char* link;
        const char* opened;
    } links[] = {
        {"outside", "http://example.org/deal?x=1"},
        {"app", "zelk:?tune#100"},
        {"mail", "mailto:someone@example.org"},
    };
    for (const auto& each : links) {
        SCOPED_TRACE(each.link);
        const qsizetype before = opened.links.size();
        pressLink(*page, link(each.link));
        ASSERT_TRUE(waitUntil([&] { return opened.links.size() == before + 1; }));
        EXPECT_EQ(opened.links.back(), QUrl(QString::fromLatin1(each.opened)));
    }

    // None was followed, and none counts as a failure.
    settle();
    EXPECT_EQ(page->webView()->url().path(), "/zelk_app/inapp_start.php");
    EXPECT_EQ(page->failureAlert(), nullptr);
    EXPECT_EQ(pageRequests().size(), 1u);
    EXPECT_EQ(dismissals, 0);
}

// Only the user's own click in the page itself hands an address out: a link clicked by a
// script, a link in a frame, and what frames and scripts open on their own go nowhere.
TEST_F(WebViewControllerTest, AddressesTheUserDidNotClickInThePageNeverLeaveIt) {
    OpenedLinks opened;
    auto page = showPage();
    ASSERT_TRUE(waitUntil([&] { return pageShows(*page, "/zelk_app/inapp_start.php"); }));
    // Clicked by the page's script, without the user.
    page->webView()->page()->runJavaScript(link("app") + QStringLiteral(".click()"));
    page->webView()->page()->runJavaScript(link("outside") + QStringLiteral(".click()"));
    // The user's press, on a link inside a frame of the page.
    pressLink(*page, link("frame") + QStringLiteral(".contentDocument.getElementById('framed')"));
    settle();
    EXPECT_TRUE(opened.links.isEmpty()) << opened.links.first().toString().toStdString();

    // Frames and a script that try on their own.
    fake.answer("/zelk_app/pushy.php", {200, pushyPage, "text/html"});
    page->webView()->load(QUrl(QString::fromStdString(fake.baseUrl()) + QStringLiteral("/pushy.php")));
    ASSERT_TRUE(waitUntil([&] { return page->webView()->url().path() == QStringLiteral("/zelk_app/pushy.php"); }));
    settle();
    EXPECT_TRUE(opened.links.isEmpty()) << opened.links.first().toString().toStdString();
    EXPECT_EQ(page->failureAlert(), nullptr);
    EXPECT_EQ(dismissals, 0);
}

TEST_F(WebViewControllerTest, AFailedFirstLoadClosesThePageALaterFailureKeepsIt) {
    TestSupport::CRefusedPort refused;
    const QString refusedBase = QStringLiteral("https://127.0.0.1:%1/zelk_app").arg(refused.port());

    Settings::sharedSettings().setWebAPIBase(refusedBase);
    auto first = showPage();
    ASSERT_TRUE(waitUntil([&] { return first->failureAlert() != nullptr; }));
    first->failureAlert()->clickButtonAtIndex(0);
    EXPECT_EQ(dismissals, 1);

    Settings::sharedSettings().setWebAPIBase(QString::fromStdString(fake.baseUrl()));
    auto later = showPage("WebView");
    ASSERT_TRUE(waitUntil([&] { return pageShows(*later, "/zelk_app/inapp_start.php"); }));
    later->webView()->load(QUrl(refusedBase + "/other.php"));
    ASSERT_TRUE(waitUntil([&] { return later->failureAlert() != nullptr; }));
    later->failureAlert()->clickButtonAtIndex(0);
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(later->isVisible());
}

// The page's address carries the account's name and password: with a web API address that is
// not HTTPS nothing is sent, the page says why and closes.
TEST_F(WebViewControllerTest, APageOfAnAddressThatIsNotHttpsIsNeverRequested) {
    TestSupport::PlainListener plain;
    Settings& settings = Settings::sharedSettings();
    settings.setWebAPIBase(QStringLiteral("http://127.0.0.1:%1/zelk_app").arg(plain.port()));
    settings.setUsername("alice");
    settings.setPassword("pass-word-9");
    auto page = showPage();
    page->setAuthParams(true);
    ASSERT_TRUE(waitUntil([&] { return page->failureAlert() != nullptr; }));
    EXPECT_NE(page->failureAlert()->informativeText().indexOf("HTTPS"), -1) << page->failureAlert()->informativeText().toStdString();
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(plain.connections, 0);
    EXPECT_FALSE(plain.received.contains("pass-word-9"));
    page->failureAlert()->clickButtonAtIndex(0);
    EXPECT_EQ(dismissals, 1);
    settings.setPassword("");
    settings.setUsername("");
}

// A page pushed on a navigation whose own page never arrives goes back in the navigation when its
// failure alert is answered: from the support page's feedback and the settings menu's help.
TEST_F(WebViewControllerTest, APushedPageWhoseFirstLoadFailsGoesBack) {
    TestSupport::CRefusedPort refused;
    Settings::sharedSettings().setWebAPIBase(QStringLiteral("https://127.0.0.1:%1/zelk_app").arg(refused.port()));
    struct Case {
        const char* road;
        std::function<QWidget*()> menu;
        std::function<void(QWidget*)> press;
    };
    const Case cases[] = {
        {"feedback", [] { return new SupportViewController; },
         [](QWidget* menu) { static_cast<SupportViewController*>(menu)->feedbackPressed(); }},
        {"help", [] { return new FlipsideStartViewController(nullptr); },
         [](QWidget* menu) { static_cast<FlipsideStartViewController*>(menu)->helpPressed(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        QWidget* menu = c.menu();
        NavigationController navigation(menu);
        navigation.resize(320, 480);
        navigation.show();
        c.press(menu);
        QPointer<WebViewController> page = qobject_cast<WebViewController*>(navigation.topViewController());
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(waitUntil([&] { return page->failureAlert() != nullptr; }));
        page->failureAlert()->clickButtonAtIndex(0);
        EXPECT_EQ(navigation.viewControllers(), QList<QWidget*>{menu});
        EXPECT_TRUE(menu->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(page.isNull());
    }
}

// The page's "lang" is the user's first preferred language as the language names take it.
TEST_F(WebViewControllerTest, ThePagesLanguageIsTheFirstPreferredLanguage) {
    const char* const languages[] = {"zh_CN:en", "de_DE", "sr_RS@latin", "pt_BR.UTF-8"};
    for (const char* language : languages) {
        const TestSupport::CEnvironmentGuard preferred("LANGUAGE", std::string(language));
        WebViewController page("WebView");
        page.setSource("settings");
        EXPECT_TRUE(page.pageURL().endsWith("&lang=" + LanguagesManager::firstPreferredLanguage().toUtf8()))
            << language << ": " << page.pageURL().toStdString();
    }
    const TestSupport::CEnvironmentGuard chinese("LANGUAGE", std::string("zh_CN"));
    EXPECT_TRUE(WebViewController("WebView").pageURL().endsWith("&lang=zh-Hans"));
}

// The channel FAQ is presented over the navigation the channel screens are on, as a layer of the
// app's window (not a window of its own), from the channel settings and from the keywords
// screen's help button; its Done takes it away.
TEST_F(WebViewControllerTest, TheChannelHelpCoversTheNavigationUntilDone) {
    struct Case {
        const char* road;
        std::function<QWidget*()> screen;
        std::function<void(QWidget*)> help;
    };
    const Case cases[] = {
        {"channel settings", [] { return new QWidget; },
         [](QWidget* screen) { ChannelSettingsViewController::presentHelp(screen); }},
        {"keywords", [] { return new ChannelKeywordsViewController(TalkScreenLinks()); },
         [](QWidget* screen) {
             auto* help = screen->findChild<QPushButton*>(QStringLiteral("helpButton"));
             ASSERT_NE(help, nullptr);
             ASSERT_TRUE(help->isVisible());
             QTest::mouseClick(help, Qt::LeftButton);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        QWidget window;
        window.resize(320, 480);
        QWidget* screen = c.screen();
        auto* navigation = new NavigationController(screen, &window);
        navigation->resize(window.size());
        window.show();
        c.help(screen);
        QPointer<WebViewController> page = qobject_cast<WebViewController*>(
            ModalPresentation::presentedViewController(navigation));
        ASSERT_NE(page, nullptr);
        EXPECT_FALSE(page->isWindow());
        EXPECT_EQ(page->window(), &window);
        EXPECT_EQ(page->destination(), "channel_settings_faq");
        EXPECT_EQ(page->source(), "channel_settings");
        ASSERT_TRUE(waitUntil([&] { return page->isVisible() && page->geometry() == navigation->rect(); }));
        static_cast<QAbstractButton*>(page->doneButton())->click();
        EXPECT_EQ(ModalPresentation::presentedViewController(navigation), nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(page.isNull());
    }
}

TEST_F(WebViewControllerTest, APageWhoseCertificateTheConfiguredAuthorityDidNotSignIsRefused) {
    CFakeWebApi untrusted(TestSupport::CTestTlsServer::COptions{{"localhost"}, {"127.0.0.1"}, true, {}});
    untrusted.answer("/zelk_app/inapp_start.php", {200, linkPage, "text/html"});
    Settings::sharedSettings().setWebAPIBase(QString::fromStdString(untrusted.baseUrl()));
    TestSupport::CLogCapture log(STDERR_FILENO);
    auto page = showPage();
    ASSERT_TRUE(waitUntil([&] { return page->failureAlert() != nullptr; }));
    EXPECT_TRUE(untrusted.requestLines().empty());
    // The log says why.
    const std::string text = log.text();
    const std::size_t refused = text.find("Web page: certificate of 127.0.0.1 refused: ");
    ASSERT_NE(refused, std::string::npos) << text;
    EXPECT_NE(text.at(refused + 44), '\n');
    page->failureAlert()->clickButtonAtIndex(0);
}

TEST_F(WebViewControllerTest, TheModalFormWithoutDoneHasNoDoneButtonAndDoneTellsTheDelegate) {
    struct Delegate : WebViewControllerDelegate {
        int dismissed = 0;
        void webViewDismissed() override { ++dismissed; }
    } delegate;
    auto withoutDone = std::make_unique<WebViewController>("ModalWebView");
    withoutDone->setShowDoneButton(false);
    withoutDone->show();
    EXPECT_FALSE(withoutDone->doneButton()->isVisible());

    auto page = showPage();
    page->setDelegate(&delegate);
    ASSERT_TRUE(page->isModal());
    static_cast<QAbstractButton*>(page->doneButton())->click();
    EXPECT_EQ(delegate.dismissed, 1);
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(WebViewController("WebView").isModal());
}

} // namespace

#include "WebViewControllerTest.moc"
