// The channel-management services of the platform driven by the client's own stack: the SSL RPC
// transport, the generated client stubs of the admin attributes, admins, vote-outs, locks, ban
// list and extended attributes, and the served calls through which the participants learn what
// changed.

#include "tests/tools/testplatform/ClientStackSupport.h"

#include "AddFrequencyKeyRequest.pb.h"
#include "AdminVoteoutRequest.pb.h"
#include "AudioBroadcastRequest.pb.h"
#include "AudioBroadcastResponse.pb.h"
#include "AudioBroadcastStartingRequest.pb.h"
#include "AudioBroadcastTerminatedRequest.pb.h"
#include "BroadcastNodeAttributesPinBoard_FrequencyExtendedAttributes.pb.h"
#include "BroadcastNodeAttributesPinBoard_LockedFrequency.pb.h"
#include "BroadcastNodeUpdateRequest.pb.h"
#include "BroadcastParticipantUpdateRequest.pb.h"
#include "BroadcastServerTuneResponse.pb.h"
#include "ChannelAdminAttributesRequest.pb.h"
#include "ChannelAdminAttributesResponse.pb.h"
#include "FrequencyBanListRootCause.pb.h"
#include "FrequencyBanParticipant.pb.h"
#include "FrequencyLocksRootCause.pb.h"
#include "FrequencyUnbanParticipant.pb.h"
#include "GetChannelAdminsResponse.pb.h"
#include "GetFrequencyBanList.pb.h"
#include "GetFrequencyLockingStateResponse.pb.h"
#include "GetParticipantMessageLog.pb.h"
#include "GlobalGetChannels.pb.h"
#include "GlobalGetChannelsResponse_FrequencyExtendedAttributes.pb.h"
#include "RegisterResponse.pb.h"
#include "RemoveChannelAdminsRequest.pb.h"
#include "SendLockedFrequencyAnnouncementRequest.pb.h"
#include "SetAdminRequest.pb.h"
#include "SetChannelAdminAttributesRequest.pb.h"
#include "SetFrequencyExtendedAttributes.pb.h"
#include "SetFrequencyLockingStateRequest.pb.h"
#include "TuneRequest.pb.h"
#include "VoteOutParticipantRequest.pb.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace TestPlatformTests;
using TestPlatform::CTestPlatform;

namespace {

// The frequency every member tunes to by default. Tests use 301 as a second frequency and 0 to
// skip tuning.
constexpr uint32_t FREQUENCY = 300;

// One client with its control connection and, once tuned, its broadcast connection.
struct CMember {
    std::unique_ptr<CClientStack> client;
    // Set from registerAccount or open; a member whose control connection is null is discarded.
    CConnectionRpcEndPoint* control = nullptr;
    // Stays null for a member created with frequency 0, even if a test later tunes it.
    CConnectionRpcEndPoint* broadcast = nullptr;
    // The account id for named members, or the id taken from the register answer for a guest.
    uint32_t id = 0;

    // The client's record of answers and served calls, looked up by name by the waits below.
    CSeen& seen() { return client->seen; }
};

using UpdateTest = std::function<bool(const BroadcastParticipantUpdate&)>;

// An attribute change about the participant that carries the field with the value.
UpdateTest voteoutOf(uint32_t id, ParticipantVoteoutStatus status) {
    // Matches only attribute updates about this participant that actually set the vote-out field,
    // so updates of other attributes are passed over.
    return [=](const BroadcastParticipantUpdate& update) {
        return update.gandry_id() == id && update.update_type() == PARTICIPANT_UPDATE_ATTRIBUTES &&
               update.attributes().has_voteout_status() && update.attributes().voteout_status() == status;
    };
}

// Matches only attribute updates about this participant that actually set the admin field.
UpdateTest adminOf(uint32_t id, ParticipantAdminStatus status) {
    return [=](const BroadcastParticipantUpdate& update) {
        return update.gandry_id() == id && update.update_type() == PARTICIPANT_UPDATE_ATTRIBUTES &&
               update.attributes().has_admin_status() && update.attributes().admin_status() == status;
    };
}

// Matches only attribute updates about this participant that set the floor-time limit. A limit of
// -1 is matched like any other value.
UpdateTest floorTimeOf(uint32_t id, int32_t limit) {
    return [=](const BroadcastParticipantUpdate& update) {
        return update.gandry_id() == id && update.update_type() == PARTICIPANT_UPDATE_ATTRIBUTES &&
               update.attributes().has_floor_time_limit() && update.attributes().floor_time_limit() == limit;
    };
}

// Matches the update announcing that the participant left, whatever attributes it carries.
UpdateTest untuneOf(uint32_t id) {
    return [=](const BroadcastParticipantUpdate& update) {
        return update.gandry_id() == id && update.update_type() == PARTICIPANT_UPDATE_UNTUNE;
    };
}

// The first participant update the client was sent that passes the test, once it is there.
std::optional<BroadcastParticipantUpdate> participantUpdate(CMember& member, const UpdateTest& test) {
    // Checks the client's updateParticipant calls in arrival order: the first, then the second,
    // and so on. Each step waits for that call, so the loop ends at a match or when waitForNth
    // gives up. Every search starts again from the first call, so two searches can return the same
    // update.
    for (std::size_t count = 1;; ++count) {
        const auto bytes = member.seen().waitForNth("updateParticipant", count);
        if (!bytes) {
            return std::nullopt;
        }
        const auto request = parsed<BroadcastParticipantUpdateRequest>(*bytes);
        for (const BroadcastParticipantUpdate& update : request.updates()) {
            if (test(update)) {
                return update;
            }
        }
    }
}

// The first node update the client was sent that passes the test, once it is there.
std::optional<BroadcastNodeUpdateRequest>
nodeUpdate(CMember& member, const std::function<bool(const BroadcastNodeUpdateRequest&)>& test) {
    // Same scan as participantUpdate over the updateNode calls. The test sees the whole request,
    // not single updates.
    for (std::size_t count = 1;; ++count) {
        const auto bytes = member.seen().waitForNth("updateNode", count);
        if (!bytes) {
            return std::nullopt;
        }
        const auto update = parsed<BroadcastNodeUpdateRequest>(*bytes);
        if (test(update)) {
            return update;
        }
    }
}

// Returns false both when the pin board has no lock extension and when it carries another status.
bool lockedAs(const BroadcastNodeAttributes& attributes, FrequencyLockStatus status) {
    const auto& pinBoard = attributes.pin_board();
    return pinBoard.HasExtension(broadcast_node_attributes_pin_board_locked_frequency) &&
           pinBoard.GetExtension(broadcast_node_attributes_pin_board_locked_frequency).locking_status() ==
               status;
}

class ChannelManagementStackTest : public ::testing::Test {
protected:
    // Each test starts a new platform with four accounts, ids 1 to 4, and a line tying the owner
    // account to frequency 300.
    void SetUp() override {
        platform = startedPlatform("account owner pw id=1\naccount p pw id=2\naccount q pw id=3\n"
                                   "account r pw id=4\nowner owner 300\n");
    }

    // The account registered and, unless the frequency is 0, tuned to it.
    std::unique_ptr<CMember> member(const std::string& name, uint32_t id, uint32_t frequency = FREQUENCY) {
        // Returns nullptr when registration or tuning fails, so tests check their members with
        // ASSERT_TRUE before using them.
        auto result = std::make_unique<CMember>();
        result->client = std::make_unique<CClientStack>(platform->caFile());
        result->id = id;
        result->control = registerAccount(*platform, *result->client, name, id);
        if (result->control == nullptr) {
            return nullptr;
        }
        if (frequency != 0) {
            result->broadcast = tuneFrequency(*result->client, result->control, id, frequency);
            if (result->broadcast == nullptr) {
                return nullptr;
            }
        }
        return result;
    }

    // A guest registered and tuned to the frequency.
    std::unique_ptr<CMember> guest() {
        // Registers through guestRequest instead of an account, so the id is known only from the
        // register answer. A guest is always tuned to FREQUENCY.
        auto result = std::make_unique<CMember>();
        result->client = std::make_unique<CClientStack>(platform->caFile());
        result->control = result->client->open(platform->controlPort());
        if (result->control == nullptr) {
            return nullptr;
        }
        result->client->control.clientRegister(
            result->control, guestRequest(),
            new CAnswerCallback<CRegisterResponse>(result->seen(), "register"));
        const auto registered = result->seen().waitFor("register answered");
        if (!registered) {
            return nullptr;
        }
        result->id = parsed<RegisterResponse>(*registered).gandry_id();
        result->broadcast = tuneFrequency(*result->client, result->control, result->id, FREQUENCY);
        // Hands the member back only once its broadcast connection exists.
        return result->broadcast == nullptr ? nullptr : std::move(result);
    }

    // Calls the rpc of the service on the member's control connection and waits for the answer.
    template <class TResponse, class TService, class TRequest>
    CAnswer call(CMember& member, TService& service,
                 CRpcClientHandle* (TService::*rpc)(CRpcEndPoint*, const TRequest&, CRpcCallback*),
                 const TRequest& request) {
        // The rpc is taken as a member pointer, so one helper serves every stub method that takes
        // an endpoint, a request and a callback. ask provides the callback and waits for the
        // answer.
        return ask<TResponse>(*member.client, [&](CRpcCallback* callback) {
            (service.*rpc)(member.control, request, callback);
        });
    }

    // Goes over the broadcast connection rather than control, so the member must already be tuned.
    CAnswer requestFloor(CMember& member) {
        AudioBroadcastRequest request;
        request.set_destination_id(FREQUENCY);
        return ask<CAudioBroadcastResponse>(*member.client, [&](CRpcCallback* callback) {
            member.client->broadcast.requestFloor(member.broadcast, request, callback);
        });
    }

    // Returns the raw answer, codes and pin board included, so refused tunes can be inspected.
    CAnswer tune(CMember& member, uint32_t frequency) {
        TuneRequest request;
        request.set_frequency(frequency);
        return call<CTuneResponse>(member, member.client->channels, &CClientServerService::tune, request);
    }

    // The anonymous floor time is set only when given; otherwise the request leaves that field
    // out.
    CAnswer setFloorTime(CMember& caller, int32_t floorTime, std::optional<int32_t> anonymousFloorTime = {}) {
        SetChannelAdminAttributesRequest request;
        request.set_channel_frequency(FREQUENCY);
        request.mutable_attributes()->set_floor_time(floorTime);
        if (anonymousFloorTime) {
            request.mutable_attributes()->set_anonymous_floor_time(*anonymousFloorTime);
        }
        return call<CRpcVoid>(caller, caller.client->adminAttributes,
                              &CChannelAdminAttributesService::setAttributes, request);
    }

    std::unique_ptr<CTestPlatform> platform;
};

// Each case puts p under one restriction and checks that the refused tune names that restriction
// alone as its root cause. It then lifts the restriction, tunes in, and moves back to 301 so the
// next case starts from the same place. p starts on 301, so tuning to FREQUENCY is a real change.
TEST_F(ChannelManagementStackTest, RefusedTunesCarryTheirRootCausesUntilTheBanOrLockIsLifted) {
    auto owner = member("owner", 1);
    auto p = member("p", 2, 301);
    ASSERT_TRUE(owner && p);

    struct CCase {
        const char* what;
        std::function<CAnswer()> refuse;
        std::function<CAnswer()> lift;
        bool banned;
    };
    FrequencyBanParticipantRequest ban;
    ban.set_gandry_id(p->id);
    FrequencyUnbanParticipantRequest unban;
    unban.set_username("p");
    SetFrequencyLockingStateRequest lock;
    lock.set_frequency(FREQUENCY);
    lock.set_lock_status(FREQUENCY_LOCKED);
    AddFrequencyKeyRequest key;
    key.set_frequency(FREQUENCY);
    key.set_participant_name("p");
    auto& banList = owner->client->banList;
    auto& locks = owner->client->locks;
    const CCase cases[] = {
        {"a ban, lifted by name",
         [&] { return call<CRpcVoid>(*owner, banList, &CGandryClientFrequencyBanListService::ban, ban); },
         [&] { return call<CRpcVoid>(*owner, banList, &CGandryClientFrequencyBanListService::unban, unban); },
         true},
        {"a lock, opened by a key",
         [&] {
             return call<CRpcVoid>(*owner, locks,
                                   &CGandryClientFrequencyLocksService::setFrequencyLockingState, lock);
         },
         [&] {
             return call<CRpcVoid>(*owner, locks, &CGandryClientFrequencyLocksService::addFrequencyKey, key);
         },
         false},
    };
    for (const CCase& each : cases) {
        SCOPED_TRACE(each.what);
        // Throughout these tests, "0 0" is the codes string of a call expected to succeed and "2
        // 1" that of a call expected to be refused.
        ASSERT_EQ("0 0", each.refuse().codes);
        const CAnswer refused = tune(*p, FREQUENCY);
        EXPECT_EQ("2 1", refused.codes);
        const auto pinBoard = parsed<RpcRemoteExceptionPinBoard>(refused.pinBoard);
        // Exactly one of the two root-cause extensions must be present, as the case chooses.
        ASSERT_EQ(each.banned, pinBoard.HasExtension(frequency_ban_list_root_cause_data));
        ASSERT_EQ(!each.banned, pinBoard.HasExtension(frequency_locks_root_cause_data));
        if (each.banned) {
            const auto& cause = pinBoard.GetExtension(frequency_ban_list_root_cause_data);
            EXPECT_EQ(FREQUENCY_BAN_LIST_BANNED, cause.root_cause());
            EXPECT_EQ(FREQUENCY, cause.target_frequency());
        } else {
            const auto& cause = pinBoard.GetExtension(frequency_locks_root_cause_data);
            EXPECT_EQ(FREQUENCY_LOCKS_NO_KEY, cause.root_cause());
            EXPECT_EQ(FREQUENCY, cause.target_frequency());
        }

        ASSERT_EQ("0 0", each.lift().codes);
        // tuneFrequency returns a broadcast connection only when the tune is accepted.
        ASSERT_NE(nullptr, tuneFrequency(*p->client, p->control, p->id, FREQUENCY))
            << "the tune goes through";
        // Returning p to 301 means the next case's tune to FREQUENCY meets the new restriction.
        ASSERT_EQ("0 0", tune(*p, 301).codes);
    }
}

// p holds the floor when it is banned, so the ban must both untune p and end its floor for the
// others.
TEST_F(ChannelManagementStackTest, BanningATunedParticipantTakesItOffTheFrequency) {
    auto owner = member("owner", 1);
    auto p = member("p", 2);
    auto q = member("q", 3);
    ASSERT_TRUE(owner && p && q);
    const CAnswer floor = requestFloor(*p);
    ASSERT_EQ("0 0", floor.codes);
    const uint32_t messageId = parsed<AudioBroadcastResponse>(floor.bytes).message_id();
    // q hearing floorStarting shows the floor is live before the ban is sent.
    ASSERT_TRUE(q->seen().waitFor("floorStarting"));

    FrequencyBanParticipantRequest ban;
    ban.set_gandry_id(p->id);
    // q has no admin role, so its ban is refused; the same request then succeeds from the owner.
    EXPECT_EQ("2 1",
              call<CRpcVoid>(*q, q->client->banList, &CGandryClientFrequencyBanListService::ban, ban).codes)
        << "only admins ban";
    ASSERT_EQ("0 0",
              call<CRpcVoid>(*owner, owner->client->banList, &CGandryClientFrequencyBanListService::ban, ban)
                  .codes);

    for (CMember* other : {owner.get(), q.get()}) {
        EXPECT_TRUE(participantUpdate(*other, untuneOf(p->id))) << other->id << " sees the banned one leave";
        const auto ended = other->seen().waitFor("floorTerminated");
        ASSERT_TRUE(ended) << other->id << " hears its floor end";
        EXPECT_EQ(messageId, parsed<AudioBroadcastTerminatedRequest>(*ended).message_id());
    }
    // The awaited entry names the port of the platform's first broadcast listener, the one p's
    // broadcast session used.
    EXPECT_TRUE(p->seen().waitFor("status 1 port " + std::to_string(platform->broadcastPorts().at(0))))
        << "the banned one's broadcast session ends";
    const auto list = parsed<GetFrequencyBanListResponse>(
        call<CGetFrequencyBanListResponse>(*owner, owner->client->banList,
                                           &CGandryClientFrequencyBanListService::getList, RpcVoid())
            .bytes);
    // The list names the banned participant by username, although the ban was made by id.
    ASSERT_EQ(1, list.entries_size());
    EXPECT_EQ("p", list.entries(0).username());

    const CAnswer again = tune(*p, FREQUENCY);
    EXPECT_EQ("2 1", again.codes) << "tuning again meets the ban";
    EXPECT_TRUE(
        parsed<RpcRemoteExceptionPinBoard>(again.pinBoard).HasExtension(frequency_ban_list_root_cause_data));
}

// r is voted on while three other members are tuned. Each step checks that both r and q are told
// the new status and that r's floor request matches it. Any granted floor is released so the next
// step can request again.
TEST_F(ChannelManagementStackTest, AVoteOutReachesTheParticipantAsAnAttributeUpdate) {
    auto owner = member("owner", 1);
    auto p = member("p", 2);
    auto q = member("q", 3);
    auto r = member("r", 4);
    ASSERT_TRUE(owner && p && q && r);

    const auto voteOut = [&](CMember& voter) {
        VoteOutParticipantRequest request;
        request.set_gandry_id(r->id);
        return call<CRpcVoid>(voter, voter.client->voteout, &CClientGandryVoteoutService::voteOut, request);
    };
    const auto adminVote = [&](bool in) {
        AdminVoteoutRequest request;
        request.set_gandry_id(r->id);
        auto& admins = owner->client->admins;
        return in ? call<CRpcVoid>(*owner, admins, &CClientGandryAdminService::adminVotein, request)
                  : call<CRpcVoid>(*owner, admins, &CClientGandryAdminService::adminVoteout, request);
    };
    struct CStep {
        const char* what;
        std::function<CAnswer()> vote;
        ParticipantVoteoutStatus status;
        const char* floor;
    };
    // Worked sequence with three others: p's vote gives orange and q's second vote gives red; the
    // admin vote-in resets to green, and the admin vote-out goes straight to red.
    const CStep steps[] = {
        {"a first vote warns", [&] { return voteOut(*p); }, VOTEOUT_ORANGE, "0 0"},
        {"half of the others vote out", [&] { return voteOut(*q); }, VOTEOUT_RED, "2 1"},
        {"an admin votes back in", [&] { return adminVote(true); }, VOTEOUT_GREEN, "0 0"},
        {"an admin votes out at once", [&] { return adminVote(false); }, VOTEOUT_RED, "2 1"},
    };
    for (const CStep& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_EQ("0 0", step.vote().codes);
        EXPECT_TRUE(participantUpdate(*r, voteoutOf(r->id, step.status)))
            << "the participant learns its standing";
        EXPECT_TRUE(participantUpdate(*q, voteoutOf(r->id, step.status))) << "and so do the others";
        const CAnswer floor = requestFloor(*r);
        EXPECT_EQ(step.floor, floor.codes) << "a voted-out participant has no voice";
        if (floor.codes == "0 0") {
            AudioBroadcastTerminateRequest release;
            release.set_message_id(parsed<AudioBroadcastResponse>(floor.bytes).message_id());
            // Released without a callback, so the loop does not wait for an answer.
            r->client->broadcast.releaseFloor(r->broadcast, release, nullptr);
        }
    }
    ASSERT_EQ("0 0", voteOut(*p).codes) << "the admin's vote-in cleared the earlier votes";
    EXPECT_EQ("2 1", requestFloor(*r).codes) << "a single vote does not undo an admin's vote-out";
}

// p goes from no role to temporary admin, permanent admin and back to none. After each change both
// p and q are told, and the owner's admin list holds p exactly while it is an admin.
TEST_F(ChannelManagementStackTest, AdminGrantsAndRevocationsReachEveryParticipant) {
    auto owner = member("owner", 1);
    auto p = member("p", 2);
    auto q = member("q", 3);
    ASSERT_TRUE(owner && p && q);

    SetAdminRequest appoint;
    appoint.set_participant_id(p->id);
    appoint.set_admin_status(ADMIN_FREQUENCY_TEMP);
    // q has no admin role, so this appointment is refused before the owner makes the same one.
    EXPECT_EQ("2 1",
              call<CRpcVoid>(*q, q->client->admins, &CClientGandryAdminService::setAdmin, appoint).codes)
        << "only admins appoint";

    SetAdminRequest permanent = appoint;
    permanent.set_admin_status(ADMIN_FREQUENCY_PERM);
    RemoveChannelAdminsRequest remove;
    // Removal names p by username, while appointing uses its id.
    remove.add_admins()->set_username("p");
    auto& admins = owner->client->admins;
    struct CStep {
        const char* what;
        std::function<CAnswer()> change;
        ParticipantAdminStatus status;
        int listed;
    };
    const CStep steps[] = {
        {"made admin",
         [&] { return call<CRpcVoid>(*owner, admins, &CClientGandryAdminService::setAdmin, appoint); },
         ADMIN_FREQUENCY_TEMP, 1},
        {"made permanent admin",
         [&] { return call<CRpcVoid>(*owner, admins, &CClientGandryAdminService::setPermAdmin, permanent); },
         ADMIN_FREQUENCY_PERM, 1},
        {"removed as admin",
         [&] {
             return call<CRpcVoid>(*owner, admins, &CClientGandryAdminService::removeChannelAdmins, remove);
         },
         ADMIN_NONE, 0},
    };
    for (const CStep& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_EQ("0 0", step.change().codes);
        EXPECT_TRUE(participantUpdate(*p, adminOf(p->id, step.status))) << "the participant learns its role";
        EXPECT_TRUE(participantUpdate(*q, adminOf(p->id, step.status))) << "and so do the others";
        const CAnswer listed = call<CGetChannelAdminsResponse>(
            *owner, admins, &CClientGandryAdminService::getChannelAdmins, RpcVoid());
        ASSERT_EQ("0 0", listed.codes);
        const auto list = parsed<GetChannelAdminsResponse>(listed.bytes);
        ASSERT_EQ(step.listed, list.admins_size());
        if (step.listed == 1) {
            EXPECT_EQ("p", list.admins(0).username());
        }
    }
}

// Covers who may read and set the admin attributes, the default of 60, separate limits for members
// and guests, and -1 making every participant listen-only, including one who holds the floor and
// one who joins later.
TEST_F(ChannelManagementStackTest, TheAdminAttributesSetEveryParticipantsFloorTime) {
    auto owner = member("owner", 1);
    auto p = member("p", 2);
    auto guestMember = guest();
    ASSERT_TRUE(owner && p && guestMember);

    ChannelAdminAttributesRequest get;
    get.set_channel_frequency(FREQUENCY);
    const auto getAttributes = [&](CMember& caller) {
        return call<CChannelAdminAttributesResponse>(caller, caller.client->adminAttributes,
                                                     &CChannelAdminAttributesService::getAttributes, get);
    };
    EXPECT_EQ("2 1", getAttributes(*p).codes) << "only the owner reads them";
    EXPECT_EQ("2 1", setFloorTime(*p, 30).codes) << "or sets them";
    const CAnswer initial = getAttributes(*owner);
    ASSERT_EQ("0 0", initial.codes);
    // Before any change, both the current and the default floor time read 60.
    EXPECT_EQ(60, parsed<ChannelAdminAttributesResponse>(initial.bytes).attributes().floor_time());
    EXPECT_EQ(60, parsed<ChannelAdminAttributesResponse>(initial.bytes).attributes().default_floor_time());

    // 30 for members and 20 for guests; each participant is told only its own limit.
    ASSERT_EQ("0 0", setFloorTime(*owner, 30, 20).codes);
    EXPECT_TRUE(participantUpdate(*p, floorTimeOf(p->id, 30)));
    EXPECT_TRUE(participantUpdate(*guestMember, floorTimeOf(guestMember->id, 20))) << "guests have their own";
    const auto changed = parsed<ChannelAdminAttributesResponse>(getAttributes(*owner).bytes).attributes();
    EXPECT_EQ(30, changed.floor_time());
    EXPECT_EQ(20, changed.anonymous_floor_time());
    // The floor grant carries p's limit of 30 as its time limit. The owner hearing floorStarting
    // confirms p holds the floor before the next change.
    EXPECT_EQ(30u, parsed<AudioBroadcastResponse>(requestFloor(*p).bytes).time_limit());
    ASSERT_TRUE(owner->seen().waitFor("floorStarting"));

    // -1 makes the frequency listen-only. No anonymous value is sent, yet the guest is still told
    // -1.
    ASSERT_EQ("0 0", setFloorTime(*owner, -1).codes);
    for (CMember* each : {p.get(), guestMember.get()}) {
        EXPECT_TRUE(participantUpdate(*each, floorTimeOf(each->id, -1))) << each->id << " is listen-only";
    }
    // p still holds the floor from above, so both the speaker and the listener hear it end with
    // the timeout cause.
    for (CMember* each : {p.get(), owner.get()}) {
        const auto ended = each->seen().waitFor("floorTerminated");
        ASSERT_TRUE(ended) << each->id << ": the floor of a listen-only speaker ends";
        EXPECT_EQ(AUDIO_BROADCAST_TERMINATION_CAUSE_TIMEOUT,
                  parsed<AudioBroadcastTerminatedRequest>(*ended).cause());
    }
    EXPECT_EQ("2 1", requestFloor(*p).codes) << "a listen-only participant has no voice";
    // q joins after the change, so its tune answer already carries -1.
    auto q = member("q", 3);
    ASSERT_TRUE(q);
    const auto joined = q->seen().waitFor("broadcast tune answered");
    ASSERT_TRUE(joined);
    EXPECT_EQ(-1, parsed<BroadcastServerTuneResponse>(*joined).participant_attributes().floor_time_limit())
        << "a newcomer is listen-only from the start";
}

// All five changes are sent before any update is read. toldOf then collects, in order, the first
// four floor-time limits each participant was told about itself.
TEST_F(ChannelManagementStackTest, AParticipantIsToldItsFloorTimeWhenItChanges) {
    auto owner = member("owner", 1);
    auto p = member("p", 2);
    auto guestMember = guest();
    ASSERT_TRUE(owner && p && guestMember);

    struct CChange {
        int32_t floorTime;
        std::optional<int32_t> anonymousFloorTime;
    };
    // Guests follow the anonymous floor time except while the frequency is listen-only.
    const CChange changes[] = {{30, 20}, {30, 25}, {40, {}}, {-1, {}}, {50, {}}};
    for (const CChange& change : changes) {
        ASSERT_EQ("0 0", setFloorTime(*owner, change.floorTime, change.anonymousFloorTime).codes);
    }
    const auto toldOf = [](CMember& member, std::size_t wanted) {
        std::vector<int32_t> limits;
        // Stops after wanted limits, or earlier when waitForNth returns nothing, so a shorter
        // vector shows a missed update.
        for (std::size_t count = 1; limits.size() < wanted; ++count) {
            const auto bytes = member.seen().waitForNth("updateParticipant", count);
            if (!bytes) {
                break;
            }
            const auto request = parsed<BroadcastParticipantUpdateRequest>(*bytes);
            for (const BroadcastParticipantUpdate& update : request.updates()) {
                // Counts only updates about the member itself that carry a limit; updates about
                // others or other attributes are skipped.
                if (update.gandry_id() == member.id && update.attributes().has_floor_time_limit()) {
                    limits.push_back(update.attributes().floor_time_limit());
                }
            }
        }
        return limits;
    };
    EXPECT_EQ((std::vector<int32_t>{30, 40, -1, 50}), toldOf(*p, 4));
    EXPECT_EQ((std::vector<int32_t>{20, 25, -1, 25}), toldOf(*guestMember, 4));
}

// A floor time of 1 second must end a granted floor by itself, with the timeout cause, for both
// speaker and listener. The elapsed-time check uses 900 ms, just under the limit, so small timing
// differences do not fail it.
TEST_F(ChannelManagementStackTest, AFloorEndsByTheFrequencysFloorTime) {
    auto owner = member("owner", 1);
    auto p = member("p", 2);
    ASSERT_TRUE(owner && p);
    ASSERT_EQ("0 0", setFloorTime(*owner, 1).codes);
    // Waits until p is told the new limit, so the floor request is made under it.
    ASSERT_TRUE(participantUpdate(*p, floorTimeOf(p->id, 1)));

    const auto start = std::chrono::steady_clock::now();
    const CAnswer granted = requestFloor(*p);
    ASSERT_EQ("0 0", granted.codes);
    const auto grant = parsed<AudioBroadcastResponse>(granted.bytes);
    EXPECT_EQ(1u, grant.time_limit());
    for (CMember* each : {p.get(), owner.get()}) {
        const auto ended = each->seen().waitFor("floorTerminated");
        ASSERT_TRUE(ended) << each->id;
        const auto notice = parsed<AudioBroadcastTerminatedRequest>(*ended);
        EXPECT_EQ(grant.message_id(), notice.message_id());
        EXPECT_EQ(AUDIO_BROADCAST_TERMINATION_CAUSE_TIMEOUT, notice.cause());
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

// q is registered but not tuned and holds a key, so the lock does not keep it out. Owner and p see
// three lock changes as node updates; then an announcement reaches p and q, and q tunes in through
// its key.
TEST_F(ChannelManagementStackTest, TheLockStateAndAnnouncementsReachTheParticipants) {
    auto owner = member("owner", 1);
    auto p = member("p", 2);
    auto q = member("q", 3, 0);
    ASSERT_TRUE(owner && p && q);
    auto& locks = owner->client->locks;
    AddFrequencyKeyRequest key;
    key.set_frequency(FREQUENCY);
    key.set_participant_name("q");
    ASSERT_EQ("0 0",
              call<CRpcVoid>(*owner, locks, &CGandryClientFrequencyLocksService::addFrequencyKey, key).codes);

    const FrequencyLockStatus changes[] = {FREQUENCY_LOCKED, FREQUENCY_UNLOCKED, FREQUENCY_LOCKED};
    for (std::size_t change = 0; change < std::size(changes); ++change) {
        const FrequencyLockStatus status = changes[change];
        SCOPED_TRACE(status);
        SetFrequencyLockingStateRequest lock;
        lock.set_frequency(FREQUENCY);
        lock.set_lock_status(status);
        ASSERT_EQ("0 0", call<CRpcVoid>(*owner, locks,
                                        &CGandryClientFrequencyLocksService::setFrequencyLockingState, lock)
                             .codes);
        for (CMember* each : {owner.get(), p.get()}) {
            // Reads the (change+1)-th updateNode call, so this relies on each lock change
            // producing exactly one node update for these members.
            const auto update = each->seen().waitForNth("updateNode", change + 1);
            ASSERT_TRUE(update) << each->id << " learns each change";
            EXPECT_EQ(FREQUENCY, parsed<BroadcastNodeUpdateRequest>(*update).node_id());
            EXPECT_TRUE(lockedAs(parsed<BroadcastNodeUpdateRequest>(*update).attributes(), status))
                << each->id;
        }
        const CAnswer state = call<CGetFrequencyLockingStateResponse>(
            *owner, locks, &CGandryClientFrequencyLocksService::getFrequencyLockingState, RpcVoid());
        EXPECT_EQ(status, parsed<GetFrequencyLockingStateResponse>(state.bytes).lock_status());
    }

    SendLockedFrequencyAnnouncementRequest announcement;
    announcement.set_frequency(FREQUENCY);
    announcement.set_message("@300: open tonight");
    // p has no admin role on the frequency, so its announcement is refused.
    EXPECT_EQ("2 1", call<CRpcVoid>(*p, p->client->locks,
                                    &CGandryClientFrequencyLocksService::sendLockedFrequencyAnnouncement,
                                    announcement)
                         .codes);
    ASSERT_EQ("0 0", call<CRpcVoid>(*owner, locks,
                                    &CGandryClientFrequencyLocksService::sendLockedFrequencyAnnouncement,
                                    announcement)
                         .codes);
    // q was told of its key first; the announcement is its second entry.
    for (const auto& [listener, entries] : {std::pair{p.get(), 1}, std::pair{q.get(), 2}}) {
        ASSERT_TRUE(listener->seen().waitForNth("messageReceived", static_cast<std::size_t>(entries)))
            << listener->id << " is told";
        const auto log = parsed<GetParticipantMessageLogResponse>(
            call<CGetParticipantMessageLogResponse>(*listener, listener->client->messageLog,
                                                    &CGandryClientMessageLogService::getMessages,
                                                    GetParticipantMessageLogRequest())
                .bytes);
        ASSERT_EQ(entries, log.messages_size()) << listener->id;
        EXPECT_EQ(MESSAGE_LOG_TYPE_CHANNEL_ANNOUNCEMENT, log.messages(0).type()) << listener->id;
        EXPECT_NE(std::string::npos, log.messages(0).body_json().find("open tonight")) << listener->id;
    }

    // The last change above left the frequency locked, so this tune succeeds only through q's key.
    ASSERT_NE(nullptr, tuneFrequency(*q->client, q->control, q->id, FREQUENCY))
        << "the key opens the frequency";
    const auto joined = q->seen().waitFor("broadcast tune answered");
    ASSERT_TRUE(joined);
    EXPECT_TRUE(
        lockedAs(parsed<BroadcastServerTuneResponse>(*joined).frequency_attributes(), FREQUENCY_LOCKED))
        << "a newcomer learns the lock with the frequency";
}

// The owner sets language, maturity rating and keywords. Tuned p gets them in a node update, the
// channel listing shows them, and a newcomer gets them in its tune answer.
TEST_F(ChannelManagementStackTest, ExtendedAttributesReachTheListingAndTheNodeAttributes) {
    auto owner = member("owner", 1);
    auto p = member("p", 2);
    ASSERT_TRUE(owner && p);

    SetFrequencyExtendedAttributesRequest set;
    set.set_frequency(FREQUENCY);
    set.mutable_extended_attributes()->set_language("de");
    set.mutable_extended_attributes()->set_maturity_rating(2);
    set.mutable_extended_attributes()->set_search_keywords("late talk");
    EXPECT_EQ("2 1", call<CRpcVoid>(*p, p->client->extendedAttributes,
                                    &CClientFrequencyExtendedAttributesService::setExtendedAttributes, set)
                         .codes)
        << "only the owner sets them";
    ASSERT_EQ("0 0", call<CRpcVoid>(*owner, owner->client->extendedAttributes,
                                    &CClientFrequencyExtendedAttributesService::setExtendedAttributes, set)
                         .codes);
    // Passes over earlier node updates until one carries the extended-attributes extension.
    const auto update = nodeUpdate(*p, [](const BroadcastNodeUpdateRequest& each) {
        return each.attributes().pin_board().HasExtension(
            broadcast_node_attributes_pin_board_frequency_extended_attributes);
    });
    ASSERT_TRUE(update) << "the tuned participants learn them";
    EXPECT_EQ(FREQUENCY, update->node_id());
    EXPECT_EQ("de", update->attributes()
                        .pin_board()
                        .GetExtension(broadcast_node_attributes_pin_board_frequency_extended_attributes)
                        .language());

    const CAnswer listed = call<CGlobalGetChannelsResponse>(
        *p, p->client->channels, &CClientServerService::getChannels, GlobalGetChannelsRequest());
    ASSERT_EQ("0 0", listed.codes);
    const auto channels = parsed<GlobalGetChannelsResponse>(listed.bytes);
    struct CRow {
        uint32_t frequency;
        bool featured;
        const char* language;
        uint32_t popularity;
        uint32_t maturityRating;
    };
    // The static channel is the featured one; popularity counts who is tuned.
    const CRow rows[] = {{100, true, "", 0, 0}, {FREQUENCY, false, "de", 2, 2}};
    ASSERT_EQ(2, channels.channels_size());
    for (int index = 0; index < 2; ++index) {
        const CRow& row = rows[index];
        const GlobalChannelEntry& entry = channels.channels(index);
        SCOPED_TRACE(row.frequency);
        EXPECT_EQ(row.frequency, entry.frequency());
        ASSERT_TRUE(entry.HasExtension(global_get_channels_response_frequency_extended_attributes));
        const auto& listing = entry.GetExtension(global_get_channels_response_frequency_extended_attributes);
        EXPECT_EQ(row.featured, listing.featured());
        EXPECT_EQ(row.language, listing.language());
        EXPECT_EQ(row.popularity, listing.popularity());
        EXPECT_EQ(row.maturityRating, listing.maturity_rating());
    }

    // q tunes after the change, so it reads the attributes from its tune answer rather than from a
    // node update.
    auto q = member("q", 3);
    ASSERT_TRUE(q);
    const auto joined = q->seen().waitFor("broadcast tune answered");
    ASSERT_TRUE(joined);
    const auto response = parsed<BroadcastServerTuneResponse>(*joined);
    const auto& pinBoard = response.frequency_attributes().pin_board();
    ASSERT_TRUE(pinBoard.HasExtension(broadcast_node_attributes_pin_board_frequency_extended_attributes))
        << "a newcomer learns them with the frequency";
    EXPECT_EQ("late talk",
              pinBoard.GetExtension(broadcast_node_attributes_pin_board_frequency_extended_attributes)
                  .search_keywords());
}

} // namespace
