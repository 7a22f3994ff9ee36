// The envelope codec: exact RpcMessage bytes, the lenient envelope and strict payload
// parsing, printed forms and the transport message that carries an envelope.

#include "QXThreads/CDataBuffer.h"
#include "RegisterResponse.pb.h"
#include "Rpc/CRemoteRpcEnvelope.h"
#include "Rpc/CRemoteRpcRequestEnvelope.h"
#include "Rpc/CRemoteRpcResponseEnvelope.h"
#include "Rpc/CRpcException.h"
#include "Rpc/CRpcMessage.h"
#include "RpcRemoteExceptionPinBoard.zelk.h"
#include "RpcVoid.pb.h"
#include "UserSearchResponse.pb.h"
#include "tests/Rpc/SchemaTestSupport.h"
#include "tests/Rpc/support/RpcTestDoubles.h"

#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

using SchemaTest::bytes;
using SchemaTest::hex;

namespace {

// Tests CRemoteRpcEnvelope by encoding and decoding through CDataBuffer; this helper copies the
// encoded buffer into a std::string so the tests can compare bytes. The byte cases build a request
// envelope (type 1) or a response envelope (type 2) through the payload accessors, check the exact
// encoding, then decode it and encode it again to the same bytes. Decoding the envelope tolerates
// missing fields, but it refuses other types and malformed input with CRpcException. Parsing an
// argument or result out of a decoded payload is strict about required fields. Further tests cover
// the printed forms, unknown pin-board fields crossing the wire, and CRpcMessage carrying an
// envelope as its payload.
std::string encode(const CRemoteRpcEnvelope& envelope) {
    CDataBuffer buffer;
    envelope.encodeEnvelope(buffer);
    return std::string(reinterpret_cast<const char*>(buffer.getData()), buffer.getSize());
}

// Decodes into a fresh envelope; the caller releases it.
CRemoteRpcEnvelope* decode(const std::string& data) {
    // ModeBorrow makes the buffer read the string's own bytes, so data has to stay alive and
    // unchanged for as long as decodeEnvelope runs.
    CDataBuffer buffer(const_cast<char*>(data.data()), static_cast<uint32_t>(data.size()),
                       CDataBuffer::ModeBorrow);
    CRemoteRpcEnvelope* envelope = new CRemoteRpcEnvelope();
    try {
        envelope->decodeEnvelope(buffer);
    } catch (...) {
        envelope->refRelease();
        throw;
    }
    return envelope;
}

// The tests compare what this returns with the thrown exception's message, or with "no exception"
// when the callable returns normally.
constexpr auto rpcErrorOf = &RpcTest::errorOf<CRpcException>;

// This is used only on type 1 envelopes, whose payload is a request; the reference dynamic_cast
// throws std::bad_cast for any other payload type.
CRemoteRpcRequestEnvelope& requestOf(CRpcEnvelope& envelope) {
    return dynamic_cast<CRemoteRpcRequestEnvelope&>(*envelope.getPayload());
}

CRemoteRpcResponseEnvelope& responseOf(CRpcEnvelope& envelope) {
    return dynamic_cast<CRemoteRpcResponseEnvelope&>(*envelope.getPayload());
}

// Gives the byte cases an argument and a result with both fields set, so one value serves request
// and response rows alike.
RegisterResponse registerResponse() {
    RegisterResponse response;
    response.set_gandry_id(300);
    response.set_username("al");
    return response;
}

} // namespace

// One row of the byte test: fill shapes the payload of an envelope of the given type, and wire is
// the expected encoding as spaced hex.
struct EnvelopeBytesCase {
    const char* name;
    std::function<void(CRemoteRpcEnvelope&)> fill;
    int type;
    const char* wire;
};

TEST(RpcEnvelopeTest, EncodesTheSpecifiedBytes) {
    // The rows differ only in their payload; service "S" and request id 7 are set the same way in
    // the loop, so every expected string starts with the same header bytes.
    const EnvelopeBytesCase cases[] = {
        {"request with an empty argument", [](CRemoteRpcEnvelope& e) { requestOf(e).setMethodSignature(3); },
         1, "08 01 12 01 53 18 07 42 04 08 03 42 00"},
        {"request with an argument",
         [](CRemoteRpcEnvelope& e) {
             requestOf(e).setMethodSignature(0);
             requestOf(e).serializeRequest(registerResponse());
         },
         1, "08 01 12 01 53 18 07 42 0B 08 00 42 07 08 AC 02 12 02 61 6C"},
        {"answer without result or pin board",
         [](CRemoteRpcEnvelope& e) { responseOf(e).setMethodSignature(1); }, 2,
         "08 02 12 01 53 18 07 4A 09 08 01 10 00 18 00 82 01 00"},
        {"answer with a result",
         [](CRemoteRpcEnvelope& e) {
             responseOf(e).setMethodSignature(0);
             responseOf(e).serializeResponse(registerResponse());
         },
         2, "08 02 12 01 53 18 07 4A 10 08 00 10 00 18 00 82 01 07 08 AC 02 12 02 61 6C"},
        {"remote exception with an empty pin board",
         [](CRemoteRpcEnvelope& e) {
             // setExceptionPinBoard has to keep the board alive, because the local reference is
             // dropped at once and the board is only encoded later in the loop.
             CRpcRemoteExceptionPinBoard* board = new CRpcRemoteExceptionPinBoard();
             responseOf(e).setMethodSignature(0);
             responseOf(e).setResponseCode(2);
             responseOf(e).setRemoteExceptionCode(4);
             responseOf(e).setExceptionPinBoard(board);
             board->refRelease();
         },
         2, "08 02 12 01 53 18 07 4A 0B 08 00 10 02 18 04 22 00 82 01 00"},
        {"unset method signature travels as 4294967295", [](CRemoteRpcEnvelope&) {}, 1,
         "08 01 12 01 53 18 07 42 08 08 FF FF FF FF 0F 42 00"},
    };
    for (const EnvelopeBytesCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The constructor gives type 1 a request payload and type 2 a response payload, which the
        // fill lambdas reach through requestOf and responseOf.
        CRemoteRpcEnvelope* envelope = new CRemoteRpcEnvelope(c.type, "S");
        envelope->setRequestId(7);
        c.fill(*envelope);
        const std::string wire = encode(*envelope);
        // Comparing hex text instead of raw bytes makes a mismatch print as readable byte pairs.
        EXPECT_EQ(hex(wire), hex(bytes(c.wire)));

        // And back: the same envelope, which encodes to the same bytes again.
        CRemoteRpcEnvelope* decoded = decode(wire);
        // Equal printed forms show that the type, the service, the id and the payload fields were
        // all restored; encoding again then shows that nothing unprinted was lost.
        EXPECT_EQ(decoded->toString(), envelope->toString());
        EXPECT_EQ(hex(encode(*decoded)), hex(wire));
        decoded->refRelease();
        envelope->refRelease();
    }
}

TEST(RpcEnvelopeTest, PrintsEnvelopesAndPayloads) {
    CRemoteRpcEnvelope* request = new CRemoteRpcEnvelope(1, "GandryClientService");
    request->setRequestId(7);
    requestOf(*request).setMethodSignature(0);
    // The envelope prints its own part and then its payload's part, separated by one space.
    EXPECT_EQ(
        request->toString(),
        "RpcEnvelope(type=1,service=GandryClientService,requestId=7) RpcMessagePayload(methodSignature=0)");
    request->refRelease();

    // A response payload built on its own has method signature -1, which is the unset value
    // printed as a signed number, and both codes are 0.
    CRemoteRpcResponseEnvelope fresh;
    EXPECT_EQ(fresh.toString(),
              "RpcMessagePayload(methodSignature=-1) ResponseEnvelope(responseCode=0,remoteExceptionCode=0)");

    CRpcRemoteExceptionPinBoard* board = new CRpcRemoteExceptionPinBoard();
    // The board has no declared fields, so a varint is added as unknown field 2500 through
    // reflection; toString lists such entries in the pin-board part as number: value.
    board->message().GetReflection()->MutableUnknownFields(&board->message())->AddVarint(2500, 9);
    fresh.setExceptionPinBoard(board);
    board->refRelease();
    EXPECT_EQ(fresh.toString(), "RpcMessagePayload(methodSignature=-1) ResponseEnvelope(responseCode=0,"
                                "remoteExceptionCode=0) exceptionPinBoard(2500: 9)");

    // Type 3 gets no payload at construction, so only the envelope part is printed.
    CRemoteRpcEnvelope* other = new CRemoteRpcEnvelope(3, "X");
    EXPECT_EQ(other->getPayload(), nullptr);
    EXPECT_EQ(other->toString(), "RpcEnvelope(type=3,service=X,requestId=0)");
    other->refRelease();
}

TEST(RpcEnvelopeTest, DecodesEnvelopesThatLackRequiredFields) {
    // Only message_type: the rest reads as 0 or empty, and a request without its request part
    // still gets one (method 0, no bytes).
    CRemoteRpcEnvelope* request = decode(bytes("08 01"));
    EXPECT_EQ(request->getType(), 1);
    EXPECT_EQ(request->getServiceSignature(), "");
    EXPECT_EQ(request->getRequestId(), 0u);
    EXPECT_EQ(requestOf(*request).getMethodSignature(), 0);
    EXPECT_EQ(requestOf(*request).getPayloadBytes(), "");
    request->refRelease();

    // A type 2 envelope without a response part also decodes: its code reads as 0 and it has no
    // pin board, instead of the decode failing.
    CRemoteRpcEnvelope* response = decode(bytes("08 02 12 01 53"));
    EXPECT_EQ(response->getRequestId(), 0u);
    EXPECT_EQ(responseOf(*response).getResponseCode(), 0);
    EXPECT_EQ(responseOf(*response).getExceptionPinBoard(), nullptr);
    response->refRelease();
}

TEST(RpcEnvelopeTest, RefusesBadEnvelopes) {
    struct Case {
        const char* name;
        const char* wire;
        const char* message;
    } cases[] = {
        {"type 3", "08 03 12 01 53 18 05", "Exception: Invalid RPC message type 3"},
        {"no type", "12 01 53", "Exception: Invalid RPC message type 0"},
        {"truncated field", "08 01 12 05 53", "Exception: Unable to parse remote RPC payload"},
        {"bad tag", "FF FF FF FF FF FF FF FF FF FF FF", "Exception: Unable to parse remote RPC payload"},
        {"end group without start", "0C", "Exception: Unable to parse remote RPC payload"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The release in the lambda runs only if decoding succeeds; on failure decode has already
        // released the envelope.
        EXPECT_EQ(rpcErrorOf([&] { decode(bytes(c.wire))->refRelease(); }), c.message);
    }

    // A refused type leaves the envelope as far as it got: type, signature and id, no payload.
    const std::string wire = bytes("08 03 12 01 53 18 05");
    CDataBuffer buffer(const_cast<char*>(wire.data()), static_cast<uint32_t>(wire.size()),
                       CDataBuffer::ModeBorrow);
    CRemoteRpcEnvelope* envelope = new CRemoteRpcEnvelope();
    // decodeEnvelope is called directly rather than through decode, so the envelope survives the
    // throw and can be inspected.
    EXPECT_THROW(envelope->decodeEnvelope(buffer), CRpcException);
    EXPECT_EQ(envelope->getType(), 3);
    EXPECT_EQ(envelope->getServiceSignature(), "S");
    EXPECT_EQ(envelope->getRequestId(), 5u);
    EXPECT_EQ(envelope->getPayload(), nullptr);
    envelope->refRelease();

    // Encoding checks the type as well, so a type 3 envelope built locally cannot be sent.
    CRemoteRpcEnvelope* unsendable = new CRemoteRpcEnvelope(3, "S");
    EXPECT_EQ(rpcErrorOf([&] { encode(*unsendable); }), "Exception: Invalid RPC message type 3");
    unsendable->refRelease();
}

TEST(RpcEnvelopeTest, ParsesPayloadsStrictly) {
    struct Case {
        const char* name;
        int type;
        const char* payload;
        // Calls parseRequest or parseResponse on the decoded payload, filling message from the
        // payload bytes; a missing required field or broken bytes throw.
        std::function<void(CRpcEnvelope&, google::protobuf::Message&)> parse;
        google::protobuf::Message* message;
        const char* error;
    };
    RegisterResponse registerMessage;
    UserSearchResponse searchMessage;
    RpcVoid voidMessage;
    auto parseRequest = [](CRpcEnvelope& e, google::protobuf::Message& m) { requestOf(e).parseRequest(m); };
    auto parseResponse = [](CRpcEnvelope& e, google::protobuf::Message& m) {
        responseOf(e).parseResponse(m);
    };
    // Rows with a null error have to parse: the empty void request parses because RpcVoid requires
    // nothing, while the empty search response fails for lack of its required field.
    const Case cases[] = {
        {"complete request", 1, "08 AC 02 12 02 61 6C", parseRequest, &registerMessage, nullptr},
        {"request without a required field", 1, "08 AC 02", parseRequest, &registerMessage,
         "Exception: Unable to parse request payload"},
        {"request that is no encoding", 1, "0A 05 61", parseRequest, &registerMessage,
         "Exception: Unable to parse request payload"},
        {"empty void request", 1, "", parseRequest, &voidMessage, nullptr},
        {"response without a required field", 2, "", parseResponse, &searchMessage,
         "Exception: Unable to parse response payload"},
        {"response with only its required field", 2, "10 00", parseResponse, &searchMessage, nullptr},
        {"response that is no encoding", 2, "12", parseResponse, &registerMessage,
         "Exception: Unable to parse response payload"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The envelope around the payload decodes however incomplete the payload is.
        const std::string part = c.type == 1 ? "42" : "4A";
        std::string inner = c.type == 1 ? bytes("08 00 42") : bytes("08 00 10 00 82 01");
        inner += static_cast<char>(bytes(c.payload).size());
        inner += bytes(c.payload);
        std::string wire = bytes(c.type == 1 ? "08 01" : "08 02") + bytes(part);
        wire += static_cast<char>(inner.size());
        wire += inner;
        CRemoteRpcEnvelope* envelope = decode(wire);
        // The error is captured as text, so rows with and without an expected error share one
        // check.
        const std::string error = rpcErrorOf([&] { c.parse(*envelope, *c.message); });
        EXPECT_EQ(error, c.error != nullptr ? c.error : "no exception");
        envelope->refRelease();
    }
}

TEST(RpcEnvelopeTest, KeepsUnclaimedPinBoardDataAcrossTheWire) {
    CRemoteRpcEnvelope* envelope = new CRemoteRpcEnvelope(2, "S");
    CRpcRemoteExceptionPinBoard* board = new CRpcRemoteExceptionPinBoard();
    // With no declared fields on the board, both entries go in as unknown fields, a varint at 2999
    // and a length-delimited value at 2000.
    google::protobuf::UnknownFieldSet* fields =
        board->message().GetReflection()->MutableUnknownFields(&board->message());
    fields->AddVarint(2999, 5);
    fields->AddLengthDelimited(2000, "root");
    responseOf(*envelope).setResponseCode(2);
    responseOf(*envelope).setRemoteExceptionCode(16);
    responseOf(*envelope).setExceptionPinBoard(board);
    board->refRelease();

    // The decoded payload owns a new board with a single reference; its serialization equals the
    // sent board's, so both unknown entries survive the encode and the decode.
    CRemoteRpcEnvelope* decoded = decode(encode(*envelope));
    CRpcRemoteExceptionPinBoard* received = responseOf(*decoded).getExceptionPinBoard();
    ASSERT_NE(received, nullptr);
    EXPECT_NE(received, board);
    EXPECT_EQ(received->getRefCount(), 1);
    EXPECT_EQ(hex(received->message().SerializeAsString()), hex(board->message().SerializeAsString()));
    EXPECT_EQ(responseOf(*decoded).getRemoteExceptionCode(), 16);
    decoded->refRelease();
    envelope->refRelease();
}

TEST(RpcEnvelopeTest, CarriesEnvelopesInRpcTransportMessages) {
    CRemoteRpcEnvelope* envelope = new CRemoteRpcEnvelope(1, "S");
    envelope->setRequestId(7);
    requestOf(*envelope).setMethodSignature(3);

    CRpcMessage outgoing;
    // A new CRpcMessage reports message type 2 and flag 0x04 before any envelope is set.
    EXPECT_EQ(outgoing.getMessageType(), 2);
    EXPECT_EQ(outgoing.getFlags(), 0x04);
    // setEnvelope stores the envelope's encoding as the message payload, byte for byte, which the
    // next check compares.
    outgoing.setEnvelope(*envelope);
    EXPECT_EQ(
        hex(std::string(reinterpret_cast<const char*>(outgoing.getPayload()), outgoing.getPayloadSize())),
        hex(encode(*envelope)));

    // As received: the raw transport bytes, copied, then decoded in place.
    CMessage* wire = CMessage::parse(outgoing.getBytes(), outgoing.getSize());
    const CRpcMessage received(*wire);
    delete wire;
    EXPECT_TRUE(received.hasFlag(0x04));
    CRemoteRpcEnvelope* decoded = new CRemoteRpcEnvelope();
    // getEnvelope decodes into an envelope the caller owns; an equal printed form shows the
    // envelope came through the transport framing intact.
    received.getEnvelope(*decoded);
    EXPECT_EQ(decoded->toString(), envelope->toString());
    decoded->refRelease();
    envelope->refRelease();
}
