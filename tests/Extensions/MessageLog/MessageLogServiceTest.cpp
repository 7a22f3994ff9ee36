// The message-log services as generated classes: the control server's message-log service
// that the client calls, and the notice of a new entry that the control server sends to the
// client. Each runs over two controllers in memory.

#include "ClientGandryMessageLogService.zelk.h"
#include "GandryClientMessageLogService.zelk.h"
#include "tests/Extensions/ServiceTestSupport.h"

#include <gtest/gtest.h>

using ServiceTest::CServicePair;
using ServiceTest::CServing;

namespace {

// Server-role implementation. Each operation is passed to CServing::serve, which answers with the
// table response for that rpc.
class CMessageLogImpl : public CGandryClientMessageLogServiceImpl, public CServing {
public:
    ZELK_SERVE(getStats, CRpcVoid, GetParticipantMessageLogStatsResponse)
    ZELK_SERVE(getMessages, CGetParticipantMessageLogRequest, GetParticipantMessageLogResponse)
    ZELK_SERVE(markRead, CParticipantMessageLogMarkReadRequest, RpcVoid)
    ZELK_SERVE(deleteMessage, CParticipantMessageLogDeleteRequest, RpcVoid)
};

using CMessageLogPair = CServicePair<CGandryClientMessageLogService, CMessageLogImpl>;

// Schema order: getStats 0, getMessages 1, markRead 2, deleteMessage 3. This is why 4 is the first
// missing index and why the failure tests below call index 1.
CMessageLogPair messageLogPair() {
    using S = CGandryClientMessageLogService;
    // The getMessages row asks for up to 20 entries after the first 20. Its response entry fills
    // every required field, so the round trip reports a complete response.
    return CMessageLogPair({
        ZELK_RPC(S, getStats, RpcVoid, CGetParticipantMessageLogStatsResponse, true, "",
                 "new_messages_count: 2"),
        ZELK_RPC(S, getMessages, GetParticipantMessageLogRequest, CGetParticipantMessageLogResponse, true,
                 "start_offset: 20 max_message_count: 20",
                 "messages { message_id: 4 timestamp: 1700000000 type: MESSAGE_LOG_TYPE_OFFLINE_WHISPER "
                 "body_json: '{\"from\":\"bo\"}' action: MESSAGE_LOG_ACTION_PLAYBACK_RECORDING "
                 "action_arguments_json: '{\"recording_id\":12}' message_read: false }"),
        // The client never marks entries read: no call, dispatch only.
        ZELK_RPC(S, markRead, ParticipantMessageLogMarkReadRequest, CRpcVoid, false,
                 "entries { message_id: 4 message_read: true }", ""),
        ZELK_RPC(S, deleteMessage, ParticipantMessageLogDeleteRequest, CRpcVoid, true, "message_id: 4", ""),
    });
}

// The notice flows from the control server to the client, so it has no client call and its round
// trip goes through the generic send.
class CNoticeImpl : public CClientGandryMessageLogServiceImpl, public CServing {
public:
    ZELK_SERVE(messageReceived, CRpcVoid, RpcVoid)
};

using CNoticePair = CServicePair<CClientGandryMessageLogService, CNoticeImpl>;

CNoticePair noticePair() {
    using S = CClientGandryMessageLogService;
    return CNoticePair({ZELK_RPC(S, messageReceived, RpcVoid, CRpcVoid, false, "", "")});
}

} // namespace

TEST(MessageLogServiceTest, ExceptionCodes) {
    SchemaTest::checkEnum("GandryClientMessageLogServiceExceptionCode.ExceptionCode",
                          {{"UNAUTHORIZED", 1}, {"NOT_FOUND", 2}, {"STATE_INVALID", 16}});
    SchemaTest::checkEnum("ClientGandryMessageLogServiceExceptionCode.ExceptionCode",
                          {{"STATE_INVALID", 16}});
}

TEST(MessageLogServiceTest, GandryClientMessageLogService) {
    // Four rows occupy indexes 0 to 3, so index 4 is past the end.
    ServiceTest::checkWholeService(messageLogPair(), "GandryClientMessageLogService", {{4, "4"}});
}

TEST(MessageLogServiceTest, ClientGandryMessageLogService) {
    // The notice is the only row, so index 1 is already past the end.
    ServiceTest::checkWholeService(noticePair(), "ClientGandryMessageLogService", {{1, "1"}});
}

TEST(MessageLogServiceTest, FailedPageFetchesReachTheirCallbackWithoutEntries) {
    CMessageLogPair pair = messageLogPair();
    // A remote refusal reaches the callback as code 2 with its number in remoteException. A plain
    // exception arrives as code 3 with remoteException 0.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> failure;
        int responseCode;
        int remoteException;
    } const cases[] = {
        {"unauthorised", ServiceTest::refuse(1, {}), 2, 1},
        {"not found", ServiceTest::refuse(2, {}), 2, 2},
        {"server exception", [](const std::string&) { throw QX_Common::CException("gone"); }, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same pair is reused, so each case replaces the previous failure before calling.
        pair.impl.onCall = c.failure;
        std::shared_ptr<RpcTest::CCallRecord> record = pair.call(1);
        ASSERT_EQ(record->invocations, 1);
        EXPECT_EQ(record->responseCode, c.responseCode);
        EXPECT_EQ(record->remoteException, c.remoteException);
        EXPECT_EQ(record->response, "");
    }
}

TEST(MessageLogServiceTest, AnEntryMissingARequiredFieldFailsTheWholePage) {
    // A page whose entry lacks message_read does not parse, so the caller hears of a failed
    // call and gets no entries.
    CMessageLogPair pair = messageLogPair();
    // Immediate delivery is turned off so the call is left waiting, and the test then delivers a
    // hand-built answer itself through receive.
    pair.client.setImmediate(false);
    std::shared_ptr<RpcTest::CCallRecord> record = pair.call(1);
    // The parse failure shows up in the log, so stdout is captured around the delivery.
    testing::internal::CaptureStdout();
    // The payload is a page whose single entry lacks message_read, so the whole page fails to
    // parse.
    pair.client.receive(1, RpcTest::responseBytes("GandryClientMessageLogService", 1, 1, 0,
                                                  SchemaTest::bytes("0A 0A 08 04 10 01 18 01 22 02 7B 7D")));
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_EQ(record->invocations, 1);
    // The callback runs once with the error flag set and no entries.
    EXPECT_TRUE(record->hasError);
    EXPECT_EQ(record->response, "");
    EXPECT_NE(log.find("RPC-GandryClientMessageLogService: Response recieved exception: Exception: Unable to "
                       "parse response payload"),
              std::string::npos)
        << log;
    // The failure is reported to the callback and written to the log, but not added to the
    // controller's error list.
    EXPECT_TRUE(pair.client.errors().empty());
}
