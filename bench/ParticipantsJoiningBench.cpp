// Participants tuning in to the frequency one by one, as the talk screen takes them: its handler
// for each (the participant lists, the whisper users list in front, the users count) and then
// the events that join leaves (layout, painting, the count's animation), in main-thread processor
// time. Beside it, in the same run, Qt's own list widget (rows of one height) takes the same
// names one by one at their sorted place (found by a binary search with a collator), with the
// events each leaves.
//
// Figures: "joins_s" is the time of all the joins ("handler_s" the handler's part of it, the rest
// being the events), "one_more_ms" the mean time of one further join once the frequency has that
// many participants ("max_one_more_ms" the longest of them).
// Wanted: 10,000 joins under 2 s in all, one more under 1 ms.
#include "Classes/Services/Participant.h"
#include "Classes/Services/Settings.h"
#include "Classes/Talk/MainViewController.h"
#include "Classes/Talk/UsersViewController.h"
#include "bench/QtBenchMain.h"

#include "BroadcastParticipantAttributes.pb.h"

#include <QtCore/QCollator>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

namespace {

using Duration = std::chrono::nanoseconds;
// Further joins timed one by one after the first ones.
constexpr int furtherJoins = 100;

// The names in the order they tune in: spread over the list, as real names are.
QStringList joiningNames(int count) {
    QStringList names;
    for (int index = 0; index < count; ++index) {
        names << QStringLiteral("user%1").arg(index, 6, 10, QLatin1Char('0'));
    }
    std::mt19937 random(20240);
    std::shuffle(names.begin(), names.end(), random);
    return names;
}

ParticipantPointer participant(std::uint32_t id, const QString& name) {
    BroadcastParticipantAttributes attributes;
    attributes.set_name(name.toStdString());
    return ParticipantPointer(new Participant(id, attributes));
}

struct JoinTimes {
    Duration all{};
    Duration furtherMean{};
    Duration furtherMax{};
};

// Times the first `count` joins together, then each further one alone.
template <typename Join>
JoinTimes timeJoins(int count, const QStringList& names, Join join) {
    JoinTimes times;
    const Duration start = QtBench::threadTime();
    for (int index = 0; index < count; ++index) {
        join(index, names.at(index));
    }
    times.all = QtBench::threadTime() - start;
    Duration further{};
    for (int index = count; index < count + furtherJoins; ++index) {
        const Duration before = QtBench::threadTime();
        join(index, names.at(index));
        const Duration took = QtBench::threadTime() - before;
        further += took;
        times.furtherMax = std::max(times.furtherMax, took);
    }
    times.furtherMean = further / furtherJoins;
    return times;
}

// The handler's part of the first joins' time (the rest is the events they leave).
Duration handlerTime{};

JoinTimes talkScreenJoins(int count, const QStringList& names) {
    Settings::sharedSettings().setIgnoreList({});
    auto screen = std::make_unique<MainViewController>();
    screen->startup();
    screen->show();
    screen->switchToState(MainViewController::StateWhisper);
    QtBench::settle();
    handlerTime = Duration{};
    return timeJoins(count, names, [&screen, count](int index, const QString& name) {
        const Duration start = QtBench::threadTime();
        screen->addChannelParticipant(participant(static_cast<std::uint32_t>(index + 1), name));
        if (index < count) {
            handlerTime += QtBench::threadTime() - start;
        }
        QtBench::runEvents();
    });
}

JoinTimes listWidgetJoins(int count, const QStringList& names) {
    QListWidget list;
    // Its fastest layout: every row as high as the first.
    list.setUniformItemSizes(true);
    list.resize(320, 140);
    list.show();
    QtBench::settle();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QStringList sorted;
    return timeJoins(count, names, [&](int, const QString& name) {
        const auto at = std::upper_bound(sorted.begin(), sorted.end(), name, [&collator](const QString& a, const QString& b) {
            return collator.compare(a, b) < 0;
        });
        const auto index = at - sorted.begin();
        sorted.insert(index, name);
        list.insertItem(static_cast<int>(index), name);
        QtBench::runEvents();
    });
}

void BM_ParticipantsJoiningOneByOne(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const QStringList names = joiningNames(count + furtherJoins);
    JoinTimes ours, baseline;
    for (auto _ : state) {
        ours = talkScreenJoins(count, names);
        baseline = listWidgetJoins(count, names);
    }
    using Seconds = std::chrono::duration<double>;
    using Milliseconds = std::chrono::duration<double, std::milli>;
    state.counters["joins_s"] = Seconds(ours.all).count();
    state.counters["handler_s"] = Seconds(handlerTime).count();
    state.counters["one_more_ms"] = Milliseconds(ours.furtherMean).count();
    state.counters["max_one_more_ms"] = Milliseconds(ours.furtherMax).count();
    state.counters["baseline_joins_s"] = Seconds(baseline.all).count();
    state.counters["baseline_one_more_ms"] = Milliseconds(baseline.furtherMean).count();
    state.counters["ratio"] = Seconds(ours.all).count() / Seconds(baseline.all).count();
}

} // namespace

BENCHMARK(BM_ParticipantsJoiningOneByOne)->Arg(1000)->Arg(2000)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);

QT_BENCH_MAIN()
