#include "Platform/Audio/CAudioSession.h"

#include "Platform/Audio/CAudioStream.h"
#include "Platform/Audio/CVirtualAudioDevice.h"

#include <portaudio.h>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The session's notices, as "begin", "end 1", "input 0".
class CNoticeLog : public CAudioSessionDelegate {
public:
    void audioSessionBeginInterruption() override { add("begin"); }
    void audioSessionEndInterruption(unsigned flags) override { add("end " + std::to_string(flags)); }
    void audioSessionInputIsAvailableChanged(bool available) override {
        add(std::string("input ") + (available ? "1" : "0"));
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> taken;
        taken.swap(notices);
        return taken;
    }

private:
    void add(const std::string& notice) {
        std::lock_guard<std::mutex> lock(mutex);
        notices.push_back(notice);
    }
    std::mutex mutex;
    std::vector<std::string> notices;
};

class CAudioSessionTest : public ::testing::Test {
protected:
    CAudioSessionTest() : device(16000, 160), session(&device, std::chrono::milliseconds(0)) {
        session.setDelegate(&log);
    }
    ~CAudioSessionTest() override { session.setDelegate(nullptr); }

    // A playback stream of the engine opened on the device, as a player's start opens one.
    int openPlayback(CAudioStream** stream) {
        int status = CAudioStream::create(&device, EAudioStep::CreateGraph, stream);
        if (status == 0) {
            (*stream)->enable(EAudioStep::AddOutputNode, false, true);
            (*stream)->setFormat(EAudioStep::SetOutputStreamFormat, 16000, 1);
            status = (*stream)->checkDevice(EAudioStep::OpenGraph);
        }
        if (status == 0) {
            status = (*stream)->initialize(EAudioStep::InitializeGraph);
        }
        return status;
    }

    CVirtualAudioDevice device;
    CNoticeLog log;
    CAudioSession session;
};

TEST_F(CAudioSessionTest, KeepsCategoryPropertiesAndDeactivationFlags) {
    EXPECT_EQ(session.getCategory(), CAudioSession::CategoryPlayback);
    EXPECT_FALSE(session.isActive());
    EXPECT_TRUE(session.setCategory(CAudioSession::CategoryPlayAndRecord));
    EXPECT_TRUE(session.setMixWithOthers(true));
    EXPECT_TRUE(session.setOtherMixableAudioShouldDuck(true));
    EXPECT_TRUE(session.setActive(true));
    EXPECT_TRUE(session.isActive());
    EXPECT_TRUE(session.setActiveWithFlags(false, CAudioSession::DeactivationFlagNotifyOthers));
    EXPECT_FALSE(session.isActive());
    EXPECT_EQ(session.getLastDeactivationFlags(), CAudioSession::DeactivationFlagNotifyOthers);
    EXPECT_TRUE(session.setActive(false));
    EXPECT_EQ(session.getLastDeactivationFlags(), 0u);
    EXPECT_EQ(session.getCategory(), CAudioSession::CategoryPlayAndRecord);
    EXPECT_TRUE(session.getMixWithOthers());
    EXPECT_TRUE(session.getOtherMixableAudioShouldDuck());
}

TEST_F(CAudioSessionTest, FailedCallsCarryADescriptionAndAReasonAndChangeNothing) {
    struct SCase {
        const char* name;
        std::function<void()> arrange;
        std::function<bool(CAudioSession::SError*)> call;
    };
    const SCase cases[] = {
        {"activation without an output", [&] { device.loseOutput(); },
         [&](CAudioSession::SError* e) { return session.setActive(true, e); }},
        {"activation refused", [&] { device.failStep(EAudioStep::ActivateSession, paDeviceUnavailable); },
         [&](CAudioSession::SError* e) { return session.setActive(true, e); }},
        {"deactivation refused", [&] { device.failStep(EAudioStep::DeactivateSession, paInternalError); },
         [&](CAudioSession::SError* e) { return session.setActiveWithFlags(false, 1, e); }},
        {"category refused", [&] { device.failStep(EAudioStep::SetSessionCategory, paInternalError); },
         [&](CAudioSession::SError* e) { return session.setCategory(CAudioSession::CategoryPlayAndRecord, e); }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        device.returnOutput();
        for (int step = 0; step < static_cast<int>(EAudioStep::Count); ++step) {
            device.failStep(static_cast<EAudioStep>(step), 0);
        }
        ASSERT_TRUE(session.setActive(c.name[0] == 'd'));
        ASSERT_TRUE(session.setCategory(CAudioSession::CategoryPlayback));
        const bool wasActive = session.isActive();
        c.arrange();
        CAudioSession::SError error;
        EXPECT_FALSE(c.call(&error));
        EXPECT_FALSE(error.description.empty());
        EXPECT_FALSE(error.reason.empty());
        EXPECT_EQ(session.isActive(), c.name[0] == 'a' ? false : wasActive);
        EXPECT_EQ(session.getCategory(), CAudioSession::CategoryPlayback);
    }
    device.failStep(EAudioStep::SetSessionMixWithOthers, paInternalError);
    device.failStep(EAudioStep::SetSessionDuckOthers, paInternalError);
    EXPECT_FALSE(session.setMixWithOthers(true));
    EXPECT_FALSE(session.setOtherMixableAudioShouldDuck(true));
}

TEST_F(CAudioSessionTest, ALostOutputBeginsOneInterruptionAndItsReturnEndsItWithShouldResume) {
    ASSERT_TRUE(session.setActive(true));
    device.returnOutput();
    EXPECT_TRUE(log.take().empty()) << "a return without a loss ends nothing";
    device.loseOutput();
    device.loseOutput();
    EXPECT_EQ(log.take(), std::vector<std::string>{"begin"});
    EXPECT_TRUE(session.isInterrupted());
    EXPECT_FALSE(session.isActive()) << "the interruption takes the session away";
    session.poll();
    EXPECT_TRUE(log.take().empty()) << "still gone";
    device.returnOutput();
    EXPECT_EQ(log.take(), std::vector<std::string>{"end 1"});
    EXPECT_FALSE(session.isInterrupted());
}

TEST_F(CAudioSessionTest, AnOpenThatFindsTheOutputGoneBeginsAnInterruptionThatAPollEnds) {
    device.setAvailable(false);
    CAudioStream* stream = nullptr;
    EXPECT_EQ(openPlayback(&stream), paDeviceUnavailable);
    delete stream;
    EXPECT_EQ(log.take(), std::vector<std::string>{"begin"});
    device.setAvailable(true);
    session.poll();
    EXPECT_EQ(log.take(), std::vector<std::string>{"end 1"});
    session.poll();
    EXPECT_TRUE(log.take().empty());
}

TEST_F(CAudioSessionTest, InputChangesAreToldWhileNoStreamIsOpen) {
    EXPECT_TRUE(session.isInputAvailable());
    device.setInputAvailable(false);
    EXPECT_EQ(log.take(), std::vector<std::string>{"input 0"});
    EXPECT_FALSE(session.isInputAvailable());

    CAudioStream* stream = nullptr;
    ASSERT_EQ(openPlayback(&stream), 0);
    device.setInputAvailable(true);
    session.poll();
    EXPECT_TRUE(log.take().empty()) << "not rescanned while a stream is open";
    delete stream;
    EXPECT_EQ(log.take(), std::vector<std::string>{"input 1"});
    EXPECT_TRUE(session.isInputAvailable());
}

} // namespace
