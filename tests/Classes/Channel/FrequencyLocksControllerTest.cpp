#include "Classes/Channel/FrequencyLocksController.h"

#include "Classes/Services/RefCountedObjectWrapper.h"
#include "GetFrequencyKeysResponse.zelk.h"
#include "RpcVoid.zelk.h"
#include "tests/Classes/Channel/ChannelScreensSupport.h"
#include "tests/Client/ClientTestSupport.h"
#include "tests/support/QtTestSupport.h"

#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <sstream>

namespace {

using TestPlatform::CScriptedAnswer;

const std::string locksService = "GandryClientFrequencyLocksService";
constexpr uint32_t ownerKeysMethod = 2;
constexpr uint32_t addKeyMethod = 4;
constexpr uint32_t frequency = 300;

TestPlatform::CPlatformOptions options() {
    TestPlatform::CPlatformOptions result = ClientTests::CClientFixture::quietOptions();
    std::istringstream accounts("account owner pw id=1\naccount p pw id=2\naccount q pw id=3\nowner owner 300\n");
    result.accounts = TestPlatform::CAccountBook::parse(accounts);
    return result;
}

FrequencyKeyState keyState(const char* name, FrequencyKeyStatus status, uint32_t given, uint32_t used) {
    FrequencyKeyState state;
    state.set_frequency(frequency);
    state.set_participant_name(name);
    state.set_state(status);
    state.set_date_given(given);
    state.set_date_last_used(used);
    return state;
}

// The owner of frequency 300, signed in and tuned there, with the keys model of its talk screen.
class FrequencyLocksControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ChannelScreenTests::signInAndTune(fixture, "owner", frequency));
        controller.setGandryClient(fixture.client.get());
    }

    size_t calls(uint32_t method) const { return ClientTests::requestsAt(fixture.platform, locksService, method).size(); }

    // Waits for the next rebuild of the keys from a response.
    bool nextRebuild(QSignalSpy& rebuilt, int count) {
        return TestSupport::waitUntil([&] { return rebuilt.count() >= count; });
    }

    ClientTests::CClientFixture fixture{options()};
    FrequencyLocksController controller;
};

TEST_F(FrequencyLocksControllerTest, GivingAndTakingAKeyEndsWithTheKeysTheServerReports) {
    QSignalSpy rebuilt(&controller, &FrequencyLocksController::keysChanged);
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    controller.giveKey("p");
    ASSERT_TRUE(nextRebuild(rebuilt, 1));
    EXPECT_EQ(calls(addKeyMethod), 1u);
    EXPECT_EQ(calls(ownerKeysMethod), 1u);
    ASSERT_EQ(controller.keys().size(), 1);
    const FrequencyLocksKey key = controller.keys().value("p");
    EXPECT_EQ(key.username(), "p");
    EXPECT_EQ(key.status(), 1);
    EXPECT_GE(key.dateGiven().toSecsSinceEpoch(), before - 5);
    EXPECT_EQ(key.dateLastUsed().toSecsSinceEpoch(), 0) << "never used: the 1970 epoch";
    EXPECT_TRUE(controller.hasKey("p"));
    EXPECT_FALSE(controller.hasKey("q")) << "no entry";

    controller.takeKey("p");
    ASSERT_TRUE(nextRebuild(rebuilt, 2));
    EXPECT_TRUE(controller.keys().isEmpty());
    EXPECT_FALSE(controller.hasKey("p"));
}

TEST_F(FrequencyLocksControllerTest, AFailedGiveStillFetchesAndAFailedFetchLeavesTheKeysEmpty) {
    QSignalSpy rebuilt(&controller, &FrequencyLocksController::keysChanged);
    controller.giveKey("p");
    ASSERT_TRUE(nextRebuild(rebuilt, 1));

    CScriptedAnswer refuse;
    refuse.service = locksService;
    refuse.method = addKeyMethod;
    refuse.action = CScriptedAnswer::CAction::Fail;
    fixture.platform.scriptAnswer(refuse);
    controller.giveKey("q");
    ASSERT_TRUE(nextRebuild(rebuilt, 2));
    EXPECT_EQ(calls(addKeyMethod), 2u);
    EXPECT_EQ(calls(ownerKeysMethod), 2u);
    EXPECT_EQ(controller.keys().keys(), QStringList{"p"});
    EXPECT_FALSE(controller.hasKey("q"));

    CScriptedAnswer failFetch = refuse;
    failFetch.method = ownerKeysMethod;
    fixture.platform.scriptAnswer(failFetch);
    controller.fetchKeys();
    EXPECT_TRUE(controller.keys().isEmpty()) << "emptied at once";
    ASSERT_TRUE(nextRebuild(rebuilt, 3));
    EXPECT_TRUE(controller.keys().isEmpty());
    EXPECT_FALSE(controller.hasKey("p"));
}

TEST_F(FrequencyLocksControllerTest, AnAnswerForAControllerThatIsGoneIsDropped) {
    CScriptedAnswer late;
    late.service = locksService;
    late.method = ownerKeysMethod;
    late.action = CScriptedAnswer::CAction::Handle;
    late.delay = std::chrono::milliseconds(200);
    fixture.platform.scriptAnswer(late);
    auto gone = std::make_unique<FrequencyLocksController>();
    gone->setGandryClient(fixture.client.get());
    gone->giveKey("p");
    ASSERT_TRUE(ClientTests::waitUntil([&] { return calls(addKeyMethod) == 1; }));
    // The give's completion asks for the keys on the main thread: let it run, then go.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return calls(ownerKeysMethod) == 1; }));
    gone.reset();

    // Answers on one connection arrive in order: once this controller has its keys, the gone
    // one's answer has been handed over (and dropped) before.
    QSignalSpy rebuilt(&controller, &FrequencyLocksController::keysChanged);
    controller.fetchKeys();
    ASSERT_TRUE(nextRebuild(rebuilt, 1));
    EXPECT_TRUE(controller.hasKey("p"));
}

TEST(FrequencyLocksControllerRebuildTest, TheLaterStateOfANameWinsAndOnlyAHeldKeyCounts) {
    GetFrequencyKeysResponse response;
    response.set_keys_limit(10);
    *response.add_keys() = keyState("ann", FREQUENCY_KEY_TAKEN, 100, 0);
    *response.add_keys() = keyState("bob", FREQUENCY_KEY_RETURNED, 100, 200);
    *response.add_keys() = keyState("ann", FREQUENCY_KEY_RETURNED, 300, 400);
    *response.add_keys() = keyState("cy", FREQUENCY_KEY_TAKEN, 4000000000u, 0);
    *response.add_keys() = keyState("d\xc3\xa9", FREQUENCY_KEY_TAKEN, 1, 2);

    FrequencyLocksController controller;
    controller.setKeysFromResponse(&response);
    ASSERT_EQ(controller.keys().size(), 4);
    EXPECT_EQ(controller.keys().value("ann").status(), 2);
    EXPECT_EQ(controller.keys().value("ann").dateGiven().toSecsSinceEpoch(), 300);
    EXPECT_EQ(controller.keys().value("ann").dateLastUsed().toSecsSinceEpoch(), 400);
    EXPECT_EQ(controller.keys().value("cy").dateGiven().toSecsSinceEpoch(), 4000000000LL) << "unsigned seconds";
    const std::pair<const char*, bool> held[] = {{"ann", false}, {"bob", false}, {"cy", true}, {"dé", true}, {"eve", false}};
    for (const auto& [name, expected] : held) {
        EXPECT_EQ(controller.hasKey(QString::fromUtf8(name)), expected) << name;
    }

    // A wrapped response of another type, and no response, both leave no keys.
    auto* other = new CRpcVoid();
    controller._setKeysWithResponse(RefCountedObjectWrapper(other));
    other->refRelease();
    EXPECT_TRUE(controller.keys().isEmpty());
    controller.setKeysFromResponse(&response);
    controller.setKeysFromResponse(nullptr);
    EXPECT_TRUE(controller.keys().isEmpty());

    auto* wrapped = new CGetFrequencyKeysResponse();
    wrapped->message() = response;
    controller._setKeysWithResponse(RefCountedObjectWrapper(wrapped));
    wrapped->refRelease();
    EXPECT_EQ(controller.keys().size(), 4);
    controller.reset();
    EXPECT_TRUE(controller.keys().isEmpty());
}

} // namespace
