// Long answers and texts from servers, beside ordinary ones in the same run:
// - a web API answer of 64 MB through the app's web API runner against a loopback HTTPS fake,
//   its length announced or not: the most the reply held at once ("held_bytes") and the time
//   until the screen was told ("report_ms"; the answer counts as a bad one, "bad_answer" 1),
//   beside an answer of 1 kB;
// - a message-log entry with an argument of 10 MB: making the entry and laying out and drawing
//   its expanded row ("show_ms"), beside an entry with an argument of 40 characters.
// Before the bounds the whole 64 MB answer was read, and the 10 MB entry held the log screen
// for seconds.
#include "Classes/Channel/MyMessagesViewController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Services/URLRequestViewController.h"
#include "Classes/Services/WebAPI.h"
#include "bench/QtBenchMain.h"
#include "tests/support/CFakeWebApi.h"

#include "GetParticipantMessageLog.pb.h"

#include <QtCore/QElapsedTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtWidgets/QLabel>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace {

// Records what the runner told the screen.
struct Screen : URLRequestViewControllerDelegate {
    int implementedMethods() const override { return FailedWithGandryError; }
    void URLRequestSuccessful(const QJsonValue&) override { report = "success"; }
    void URLRequestFailedWithGandryErrorErrorMessage(const QString&, const QString& text) override {
        report = text == StringTable::text("URLRequestViewController", "GENERAL_INVALID_RESPONSE") ? "bad answer"
                                                                                                     : "failure";
    }
    QString report;
};

std::string answerOf(std::size_t length) {
    const std::string head = R"({"status":"ok","result":")", tail = "\"}";
    return head + std::string(length - head.size() - tail.size(), 'x') + tail;
}

struct AnswerFigures {
    double heldBytes = 0;
    double reportMs = 0;
    bool badAnswer = false;
};

AnswerFigures runAnswer(TestSupport::CFakeWebApi& fake, const std::string& path) {
    auto runner = URLRequestViewController::create();
    runner->setStealth(true);
    Screen screen;
    QElapsedTimer clock;
    clock.start();
    runner->startRequestParametersDelegate(QString::fromStdString(path), {}, &screen);
    // The reply is the manager's child: what it holds is followed as it arrives.
    qint64 held = 0;
    for (QNetworkReply* reply : WebAPI::networkAccessManager().findChildren<QNetworkReply*>()) {
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [reply, &held] { held = std::max(held, reply->bytesAvailable()); });
    }
    while (screen.report.isEmpty()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    AnswerFigures figures;
    figures.reportMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    figures.heldBytes = static_cast<double>(held);
    figures.badAnswer = screen.report == "bad answer";
    WebAPI::networkAccessManager().clearConnectionCache();
    return figures;
}

// The answer's length is announced (Content-Length) or, with the argument 1, only seen as it
// arrives (the body ends where the connection closes).
void BM_WebAnswerOf64MB(benchmark::State& state) {
    TestSupport::CFakeWebApi fake;
    Settings::sharedSettings().setWebAPIBase(QString::fromStdString(fake.baseUrl()));
    Settings::sharedSettings().setWebAPICAFile(QString::fromStdString(fake.caFile()));
    TestSupport::CFakeWebApi::CAnswer longAnswer{200, answerOf(64 * 1024 * 1024)};
    longAnswer.withoutLength = state.range(0) == 1;
    fake.answer("/zelk_app/Long.php", longAnswer);
    fake.answer("/zelk_app/Short.php", {200, answerOf(1024)});
    AnswerFigures ours, baseline;
    for (auto _ : state) {
        ours = runAnswer(fake, "Long.php");
        baseline = runAnswer(fake, "Short.php");
    }
    state.counters["held_bytes"] = ours.heldBytes;
    state.counters["report_ms"] = ours.reportMs;
    state.counters["bad_answer"] = ours.badAnswer ? 1 : 0;
    state.counters["baseline_held_bytes"] = baseline.heldBytes;
    state.counters["baseline_report_ms"] = baseline.reportMs;
}

ParticipantMessageLogEntry logEntry(const std::string& argument) {
    ParticipantMessageLogEntry message;
    message.set_message_id(1);
    message.set_timestamp(1700000000);
    message.set_type(MESSAGE_LOG_TYPE_SHOUTOUT);
    message.set_message_read(false);
    message.set_body_json(R"({"BODY":"MESSAGE_LOG_SHOUTOUT","ARGS":[")" + argument + "\"]}");
    return message;
}

// Makes the entry and shows it as the log's expanded row shows it: measured, laid out and drawn.
double showEntry(const ParticipantMessageLogEntry& message) {
    QElapsedTimer clock;
    clock.start();
    const MyMessagesViewController::Entry entry = MyMessagesViewController::entryFromMessage(message);
    const int height = MyMessagesViewController::heightForText(entry.b);
    QLabel title;
    title.setWordWrap(true);
    title.setFixedWidth(240);
    title.setText(entry.b);
    title.resize(240, std::min(height, 480));
    benchmark::DoNotOptimize(title.grab());
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

void BM_MessageLogEntryWith10MBArgument(benchmark::State& state) {
    const ParticipantMessageLogEntry huge = logEntry(std::string(10 * 1024 * 1024, 'w'));
    const ParticipantMessageLogEntry ordinary = logEntry(std::string(40, 'w'));
    double ours = 0, baseline = 0;
    for (auto _ : state) {
        ours = showEntry(huge);
        baseline = showEntry(ordinary);
    }
    state.counters["show_ms"] = ours;
    state.counters["baseline_show_ms"] = baseline;
}

} // namespace

BENCHMARK(BM_WebAnswerOf64MB)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageLogEntryWith10MBArgument)->Iterations(1)->Unit(benchmark::kMillisecond);

QT_BENCH_MAIN()
