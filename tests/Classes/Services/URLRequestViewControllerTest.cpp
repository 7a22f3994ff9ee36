#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Services/URLRequestViewController.h"
#include "Classes/Services/WebAPI.h"

#include "tests/support/CFakeWebApi.h"
#include "tests/support/CRefusedPort.h"
#include "tests/support/QtTestSupport.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

namespace {

using TestSupport::CFakeWebApi;
using TestSupport::waitUntil;

// A screen that records what its runner told it.
struct RecordingDelegate : URLRequestViewControllerDelegate {
    explicit RecordingDelegate(int methods = FailedWithGandryError | Cancelled) : methods(methods) {}

    int implementedMethods() const override { return methods; }
    void URLRequestSuccessful(const QJsonValue& value) override {
        reports << "success";
        result = value;
    }
    void URLRequestFailedWithGandryErrorErrorMessage(const QString& code, const QString& text) override {
        reports << "failedWithError";
        errorCode = code;
        message = text;
    }
    void URLRequestFailed(const QString& text) override {
        reports << "failed";
        message = text;
    }
    void URLRequestAttachView(QWidget* view) override {
        reports << "attach";
        attached = view;
    }
    void URLRequestCancelled() override { reports << "cancelled"; }

    int methods;
    QStringList reports;
    QJsonValue result;
    QString errorCode;
    QString message;
    QWidget* attached = nullptr;
};

class URLRequestViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override { pointAt(fake.baseUrl(), fake.caFile()); }
    void TearDown() override { WebAPI::networkAccessManager().clearConnectionCache(); }

    static void pointAt(const std::string& base, const std::string& caFile) {
        Settings::sharedSettings().setWebAPIBase(QString::fromStdString(base));
        Settings::sharedSettings().setWebAPICAFile(QString::fromStdString(caFile));
    }

    // Runs one stealth call of the script and waits for its one report.
    void run(const QString& script, const URLRequestViewController::Parameters& parameters,
             RecordingDelegate& delegate) {
        auto runner = URLRequestViewController::create();
        runner->setStealth(true);
        runner->startRequestParametersDelegate(script, parameters, &delegate);
        ASSERT_TRUE(waitUntil([&] { return !delegate.reports.isEmpty(); })) << script.toStdString();
    }

    CFakeWebApi fake;
};

TEST_F(URLRequestViewControllerTest, ValuesArePercentEncodedAsUtf8KeepingOnlyUnreservedCharacters) {
    struct Case {
        QString value;
        QByteArray encoded;
    };
    const Case cases[] = {
        {"a b", "a%20b"},
        {"x&y", "x%26y"},
        {"!*'();:@&=+$,/?%#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
        {"AZaz09-._~", "AZaz09-._~"},
        {QString::fromUtf8("\xC3\xA9\xE2\x82\xAC"), "%C3%A9%E2%82%AC"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WebAPI::encodedValue(c.value), c.encoded) << c.value.toStdString();
    }
    EXPECT_EQ(URLRequestViewController::requestURL("https://h/zelk_app", "Ping.php", {}),
              "https://h/zelk_app/Ping.php?");
    EXPECT_EQ(URLRequestViewController::requestURL("https://h/zelk_app", "A.php", {{"k", "v"}, {"a=b", "c"}}),
              "https://h/zelk_app/A.php?k=v&a=b=c");
}

TEST_F(URLRequestViewControllerTest, TheServerReceivesTheScriptWithItsEncodedPairs) {
    fake.answer("/zelk_app/Login.php", {200, R"({"status":"success","result":true})"});
    RecordingDelegate delegate;
    run("Login.php", {{"username", "a b"}, {"other", "x&y"}}, delegate);
    ASSERT_EQ(fake.requestLines().size(), 1u);
    EXPECT_EQ(fake.requestLines()[0], "GET /zelk_app/Login.php?username=a%20b&other=x%26y HTTP/1.1");
    EXPECT_EQ(delegate.reports, QStringList{"success"});
    EXPECT_EQ(delegate.result, QJsonValue(true));
}

TEST_F(URLRequestViewControllerTest, WithoutParametersTheUrlEndsInAQuestionMark) {
    fake.answer("/zelk_app/Ping.php", {200, R"({"status":"ok"})"});
    RecordingDelegate delegate;
    run("Ping.php", {}, delegate);
    ASSERT_EQ(fake.requestLines().size(), 1u);
    EXPECT_EQ(fake.requestLines()[0], "GET /zelk_app/Ping.php? HTTP/1.1");
}

TEST_F(URLRequestViewControllerTest, RepliesAreDecodedIntoSuccessOrFailure) {
    const QString invalid = StringTable::text("URLRequestViewController", "GENERAL_INVALID_RESPONSE");
    const QString usernameInvalid = StringTable::textOrNull("URLRequestViewController", "USERNAME_INVALID");
    ASSERT_FALSE(usernameInvalid.isNull());
    struct Case {
        const char* name;
        int status;
        std::string body;
        QString report;
        QString errorCode; // null: none
        QString message;   // null: none
        QJsonValue result;
    };
    const Case cases[] = {
        {"object result", 200, R"({"status":"anything","result":{"id":7}})", "success", {}, {},
         QJsonObject{{"id", 7}}},
        {"status not a text", 200, R"({"status":1,"result":[1]})", "success", {}, {}, QJsonArray{1}},
        {"success without result", 200, R"({"status":"ok"})", "success", {}, {}, QJsonValue(QJsonValue::Undefined)},
        {"failure with table text", 200, R"({"status":"failure","error":"USERNAME_INVALID"})", "failedWithError",
         "USERNAME_INVALID", usernameInvalid, {}},
        {"failure without table text", 200, R"({"status":"failure","error":"NO_SUCH_CODE"})", "failedWithError",
         "NO_SUCH_CODE", QString(), {}},
        {"no status", 200, R"({"error":"USERNAME_INVALID","result":1})", "failedWithError", "USERNAME_INVALID",
         usernameInvalid, {}},
        {"no status, no error", 200, R"({})", "failedWithError", QString(), QString(), {}},
        {"failure in other case", 200, R"({"status":"FAILURE","result":2})", "success", {}, {}, QJsonValue(2)},
        {"not JSON", 200, "<html>busy</html>", "failedWithError", QString(), invalid, {}},
        {"empty body", 200, "", "failedWithError", QString(), invalid, {}},
        {"not an object", 200, R"(["status","ok"])", "failedWithError", QString(), invalid, {}},
        {"not UTF-8", 200, "{\"status\":\"ok\",\"result\":\"\xff\"}", "failedWithError", QString(), invalid, {}},
        {"server error status with a JSON body", 500, R"({"status":"failure","error":"USERNAME_INVALID"})",
         "failedWithError", "USERNAME_INVALID", usernameInvalid, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.answer("/zelk_app/Reply.php", {c.status, c.body});
        RecordingDelegate delegate;
        run("Reply.php", {}, delegate);
        EXPECT_EQ(delegate.reports, QStringList{c.report});
        if (c.report == "success") {
            EXPECT_EQ(delegate.result, c.result);
        } else {
            EXPECT_EQ(delegate.errorCode, c.errorCode);
            EXPECT_EQ(delegate.errorCode.isNull(), c.errorCode.isNull());
            EXPECT_EQ(delegate.message, c.message);
            EXPECT_EQ(delegate.message.isNull(), c.message.isNull());
        }
    }
}

TEST_F(URLRequestViewControllerTest, FailuresGoToTheMethodTheScreenImplements) {
    fake.answer("/zelk_app/Fail.php", {200, R"({"status":"failure","error":"USERNAME_INVALID"})"});
    RecordingDelegate plain(URLRequestViewControllerDelegate::Failed);
    run("Fail.php", {}, plain);
    EXPECT_EQ(plain.reports, QStringList{"failed"});
    EXPECT_EQ(plain.message, StringTable::text("URLRequestViewController", "USERNAME_INVALID"));

    // A screen that implements neither failure method hears nothing of the failure.
    RecordingDelegate deaf(0);
    auto runner = URLRequestViewController::create();
    runner->setStealth(true);
    std::weak_ptr<URLRequestViewController> watched = runner;
    runner->startRequestParametersDelegate("Fail.php", {}, &deaf);
    runner.reset();
    ASSERT_TRUE(waitUntil([&] { return fake.requestCount() >= 2; }));
    EXPECT_TRUE(waitUntil([&] { return watched.expired(); }));
    EXPECT_TRUE(deaf.reports.isEmpty());
}

TEST_F(URLRequestViewControllerTest, NetworkAndTlsFailuresAreReportedWithTheirDescriptionNeverAsSuccess) {
    TestSupport::CFakeWebApi untrusted(TestSupport::CTestTlsServer::COptions{{"localhost"}, {"127.0.0.1"}, true, {}});
    untrusted.answer("/zelk_app/Login.php", {200, R"({"status":"ok"})"});
    TestSupport::CRefusedPort refused;
    struct Case {
        const char* name;
        std::string base;
        std::string caFile;
    };
    const Case cases[] = {
        {"certificate of another CA", untrusted.baseUrl(), fake.caFile()},
        {"certificate checked against the system store", untrusted.baseUrl(), ""},
        {"host name the certificate does not name", "https://127.0.0.2:" + std::to_string(fake.port()) + "/zelk_app",
         fake.caFile()},
        {"refused port", "https://127.0.0.1:" + std::to_string(refused.port()) + "/zelk_app", fake.caFile()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pointAt(c.base, c.caFile);
        RecordingDelegate delegate;
        run("Login.php", {{"password", "secret"}}, delegate);
        EXPECT_EQ(delegate.reports, QStringList{"failedWithError"});
        EXPECT_TRUE(delegate.errorCode.isNull());
        EXPECT_FALSE(delegate.message.isEmpty());
    }
    EXPECT_TRUE(untrusted.requestLines().empty());
}

TEST_F(URLRequestViewControllerTest, AnAnswerCutOffIsANetworkFailure) {
    CFakeWebApi::CAnswer cut;
    cut.closeWithoutAnswer = true;
    fake.answer("/zelk_app/Cut.php", cut);
    RecordingDelegate delegate;
    run("Cut.php", {}, delegate);
    EXPECT_EQ(delegate.reports, QStringList{"failedWithError"});
    EXPECT_TRUE(delegate.errorCode.isNull());
    EXPECT_FALSE(delegate.message.isEmpty());
}

// A well-formed answer longer than the limit is a bad answer, whether its length is announced
// or only seen as it arrives; one just within the limit is taken.
TEST_F(URLRequestViewControllerTest, AnAnswerLongerThanTheLimitIsABadAnswer) {
    const QString invalid = StringTable::text("URLRequestViewController", "GENERAL_INVALID_RESPONSE");
    auto answerOf = [](qint64 length) {
        const std::string head = R"({"status":"ok","result":")", tail = "\"}";
        return head + std::string(static_cast<size_t>(length) - head.size() - tail.size(), 'x') + tail;
    };
    struct Case {
        const char* name;
        qint64 length;
        bool withoutLength;
        const char* report;
    };
    const Case cases[] = {
        {"within the limit", WebAPI::MaximumAnswerBytes, false, "success"},
        {"announced past the limit", WebAPI::MaximumAnswerBytes + 1, false, "failedWithError"},
        {"announced at 12 MB", 12 * 1024 * 1024, false, "failedWithError"},
        {"unannounced, arriving past the limit", 12 * 1024 * 1024, true, "failedWithError"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeWebApi::CAnswer answer{200, answerOf(c.length)};
        answer.withoutLength = c.withoutLength;
        fake.answer("/zelk_app/Long.php", answer);
        RecordingDelegate delegate;
        run("Long.php", {}, delegate);
        EXPECT_EQ(delegate.reports, QStringList{c.report});
        if (QString(c.report) == "success") {
            EXPECT_EQ(delegate.result.toString().size(), c.length - 27);
        } else {
            EXPECT_TRUE(delegate.errorCode.isNull());
            EXPECT_EQ(delegate.message, invalid);
        }
    }
}

TEST_F(URLRequestViewControllerTest, AnAddressThatIsNotHttpsIsNeverRequested) {
    pointAt("http://127.0.0.1:" + std::to_string(fake.port()) + "/zelk_app", fake.caFile());
    RecordingDelegate delegate(URLRequestViewControllerDelegate::Failed);
    auto runner = URLRequestViewController::create();
    runner->startRequestParametersDelegate("Login.php", {}, &delegate);
    EXPECT_EQ(delegate.reports, QStringList{"failed"});
    EXPECT_EQ(delegate.message, StringTable::text("URLRequestViewController", "GENERAL_UNABLE_TO_REQUEST"));
    EXPECT_FALSE(runner->isLoading());
    EXPECT_EQ(runner->view()->parentWidget(), nullptr);
}

TEST_F(URLRequestViewControllerTest, StealthAddsNoViewAndStillReportsEverything) {
    QWidget root;
    root.resize(320, 480);
    root.show();
    URLRequestViewController::setRootWidget(&root);
    fake.answer("/zelk_app/Ok.php", {200, R"({"status":"ok","result":"done"})"});
    RecordingDelegate delegate(URLRequestViewControllerDelegate::FailedWithGandryError |
                               URLRequestViewControllerDelegate::AttachView);
    run("Ok.php", {}, delegate);
    EXPECT_EQ(delegate.reports, QStringList{"success"});
    EXPECT_TRUE(root.findChildren<QWidget*>().isEmpty());
    URLRequestViewController::setRootWidget(nullptr);
}

TEST_F(URLRequestViewControllerTest, TheProgressViewGoesToTheScreenOrTheRootAndFadesAway) {
    QWidget root;
    root.resize(320, 480);
    root.show();
    URLRequestViewController::setRootWidget(&root);
    CFakeWebApi::CAnswer slow{200, R"({"status":"ok"})"};
    slow.delayMs = 300;
    fake.answer("/zelk_app/Ok.php", slow);

    // Placed by the screen.
    QWidget screen;
    RecordingDelegate attaching(URLRequestViewControllerDelegate::AttachView);
    auto runner = URLRequestViewController::create();
    runner->setRequestTitle("Signing in");
    runner->startRequestParametersDelegate("Ok.php", {}, &attaching);
    EXPECT_EQ(attaching.reports, QStringList{"attach"});
    EXPECT_EQ(attaching.attached, runner->view());
    EXPECT_EQ(runner->view()->findChild<QLabel*>("requestTitleLabel")->text(), "Signing in");
    EXPECT_TRUE(waitUntil([&] { return attaching.reports.size() == 2; }));
    EXPECT_EQ(attaching.reports.last(), "success");
    EXPECT_TRUE(waitUntil([&] { return runner->view()->parentWidget() == nullptr; }));

    // Placed on the root, and left up when autoUndisplay is off.
    RecordingDelegate plain;
    runner->setAutoUndisplay(false);
    runner->startRequestParametersDelegate("Ok.php", {}, &plain);
    EXPECT_EQ(runner->view()->parentWidget(), &root);
    EXPECT_TRUE(runner->view()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !plain.reports.isEmpty(); }));
    QElapsedTimer settle;
    settle.start();
    waitUntil([&] { return settle.elapsed() > 500; });
    EXPECT_EQ(runner->view()->parentWidget(), &root);
    runner->undisplay();
    EXPECT_TRUE(waitUntil([&] { return runner->view()->parentWidget() == nullptr; }));
    URLRequestViewController::setRootWidget(nullptr);
}

// One call at a time: a start while a call runs sends nothing and tells nobody, and the running
// call's reply reaches its own screen; once it has ended the runner serves the next call.
TEST_F(URLRequestViewControllerTest, AStartWhileACallRunsIsRefusedAndTheRunningCallKeepsItsReply) {
    CFakeWebApi::CAnswer slow{200, R"({"status":"ok","result":"first"})"};
    slow.delayMs = 400;
    fake.answer("/zelk_app/Signup.php", slow);
    fake.answer("/zelk_app/Other.php", {200, R"({"status":"ok","result":"second"})"});
    auto runner = URLRequestViewController::create();
    runner->setStealth(true);
    QList<bool> loading;
    QObject::connect(runner.get(), &URLRequestViewController::loadingChanged, [&](bool value) { loading << value; });

    RecordingDelegate first;
    RecordingDelegate second;
    EXPECT_TRUE(runner->startRequestParametersDelegate("Signup.php", {{"email", "a@b"}}, &first));
    ASSERT_TRUE(waitUntil([&] { return fake.requestCount() == 1; }));
    EXPECT_FALSE(runner->startRequestParametersDelegate("Signup.php", {{"email", "a@b"}}, &second));
    EXPECT_FALSE(runner->startRequestParametersDelegate("Other.php", {}, &second));
    EXPECT_TRUE(runner->isLoading());
    ASSERT_TRUE(waitUntil([&] { return !first.reports.isEmpty(); }));
    EXPECT_EQ(first.reports, QStringList{"success"});
    EXPECT_EQ(first.result, QJsonValue("first"));
    EXPECT_TRUE(second.reports.isEmpty());
    EXPECT_EQ(fake.requestCount(), 1u);
    EXPECT_EQ(loading, (QList<bool>{true, false}));

    EXPECT_TRUE(runner->startRequestParametersDelegate("Other.php", {}, &second));
    ASSERT_TRUE(waitUntil([&] { return !second.reports.isEmpty(); }));
    EXPECT_EQ(second.result, QJsonValue("second"));
    EXPECT_EQ(loading, (QList<bool>{true, false, true, false}));
}

// The progress view covers the whole of what it lies in, following its size, so that nothing
// under it takes a press while the call runs.
TEST_F(URLRequestViewControllerTest, TheProgressViewCoversTheViewItLiesIn) {
    QWidget root;
    root.resize(360, 540);
    auto* button = new QWidget(&root);
    button->setGeometry(20, 460, 320, 40);
    root.show();
    URLRequestViewController::setRootWidget(&root);
    CFakeWebApi::CAnswer slow{200, R"({"status":"ok"})"};
    slow.delayMs = 300;
    fake.answer("/zelk_app/Ok.php", slow);
    RecordingDelegate delegate;
    auto runner = URLRequestViewController::create();
    runner->startRequestParametersDelegate("Ok.php", {}, &delegate);
    EXPECT_EQ(runner->view()->geometry(), root.rect());
    // A press where the button is lands on the progress view.
    QWidget* pressed = root.childAt(button->geometry().center());
    EXPECT_TRUE(pressed == runner->view() || runner->view()->isAncestorOf(pressed));
    root.resize(400, 600);
    EXPECT_EQ(runner->view()->geometry(), root.rect());
    ASSERT_TRUE(waitUntil([&] { return !delegate.reports.isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return runner->view()->parentWidget() == nullptr; }));
    URLRequestViewController::setRootWidget(nullptr);
}

TEST_F(URLRequestViewControllerTest, CancelDuringALoadReportsOnlyTheCancel) {
    CFakeWebApi::CAnswer never{200, R"({"status":"ok"})"};
    never.delayMs = 120000;
    fake.answer("/zelk_app/Slow.php", never);
    RecordingDelegate delegate;
    auto runner = URLRequestViewController::create();
    runner->setStealth(true);
    runner->startRequestParametersDelegate("Slow.php", {}, &delegate);
    ASSERT_TRUE(waitUntil([&] { return fake.requestCount() >= 1; }));
    ASSERT_TRUE(runner->isLoading());
    runner->cancelPressed();
    EXPECT_FALSE(runner->isLoading());
    EXPECT_EQ(delegate.reports, QStringList{"cancelled"});
    QElapsedTimer settle;
    settle.start();
    waitUntil([&] { return settle.elapsed() > 500; });
    EXPECT_EQ(delegate.reports, QStringList{"cancelled"});
}

TEST_F(URLRequestViewControllerTest, TheRunnerOutlivesItsCreatorButNeverItsScreen) {
    CFakeWebApi::CAnswer slow{200, R"({"status":"ok","result":1})"};
    slow.delayMs = 200;
    fake.answer("/zelk_app/Ok.php", slow);

    RecordingDelegate kept;
    std::weak_ptr<URLRequestViewController> watched;
    {
        auto runner = URLRequestViewController::create();
        runner->setStealth(true);
        runner->startRequestParametersDelegate("Ok.php", {}, &kept);
        watched = runner;
    }
    ASSERT_FALSE(watched.expired());
    ASSERT_TRUE(waitUntil([&] { return !kept.reports.isEmpty(); }));
    EXPECT_EQ(kept.reports, QStringList{"success"});
    EXPECT_TRUE(waitUntil([&] { return watched.expired(); }));

    // A screen destroyed while its call runs is never called.
    auto gone = std::make_unique<RecordingDelegate>();
    {
        auto runner = URLRequestViewController::create();
        runner->setStealth(true);
        runner->startRequestParametersDelegate("Ok.php", {}, gone.get());
        watched = runner;
    }
    gone.reset();
    EXPECT_TRUE(waitUntil([&] { return fake.requestCount() >= 2; }));
    EXPECT_TRUE(waitUntil([&] { return watched.expired(); }));
}

} // namespace
