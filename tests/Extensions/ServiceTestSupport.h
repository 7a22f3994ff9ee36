#pragma once

// The service tests of the protocol extensions: each generated service class is run over two
// controllers wired back to back in memory, the client role on one side and a server-role
// instance of the same class, answering through a scripted implementation, on the other.
//
// A test file describes a service by a table of its rpcs, written from the protocol's own
// tables: name, request and response types, whether this client has a call for it, and a
// request and a response in protobuf text form. The table drives every check: the schema's
// rpc order, the generated class's name and calls, a round trip of every rpc (through its
// call, or through the generic send where the class has none), remote exceptions with their
// root causes, indexes past the end and requests that do not parse.

#include "QXThreads/CPinBoard.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRpcExceptionRootCause.h"
#include "Rpc/CRpcRemoteException.h"
#include "Rpc/CRpcServerHandle.h"
#include "RpcMessage.pb.h"
#include "RpcRemoteExceptionPinBoard.pb.h"
#include "RpcVoid.zelk.h"
#include "tests/Extensions/ExtensionSchemaSupport.h"
#include "tests/Rpc/support/CLoopbackRpcController.h"
#include "tests/Rpc/support/RpcTestDoubles.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <concepts>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace ServiceTest {

using google::protobuf::Descriptor;
using google::protobuf::Message;
using SchemaTest::MessagePtr;

// A message of the type, filled from protobuf text form (extensions as "[name] { ... }").
inline MessagePtr fromText(const Descriptor* type, const std::string& text) {
    MessagePtr message(google::protobuf::MessageFactory::generated_factory()->GetPrototype(type)->New());
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, message.get())) << text;
    return message;
}

// A root cause whose data is given in text form; it merges that into the pin board message.
class CTextRootCause : public CRpcExceptionRootCause {
public:
    explicit CTextRootCause(std::string text) : text(std::move(text)) {}
    void addToPinBoard(RpcRemoteExceptionPinBoard& pinBoard) override {
        EXPECT_TRUE(google::protobuf::TextFormat::MergeFromString(text, &pinBoard)) << text;
    }

private:
    std::string text;
};

// The scripted side of every implementation: records each call, answers with the response
// scripted for the rpc, or throws what the test scripted.
class CServing {
public:
    struct CCall {
        std::string rpc;
        std::string request; // the request wrapper's message, as received
    };
    std::vector<CCall> calls;
    std::map<std::string, std::string> answers;         // rpc -> response in text form
    std::function<void(const std::string& rpc)> onCall; // may throw

    int serve(const char* rpc, const Message& request, Message& response) {
        calls.push_back(CCall{rpc, request.SerializeAsString()});
        if (onCall)
            onCall(rpc);
        const auto answer = answers.find(rpc);
        if (answer != answers.end())
            EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(answer->second, &response));
        return 0;
    }
};

// One operation of an implementation interface. `override` makes the compiler hold the
// generated operation to the request wrapper and response type that the table names.
#define ZELK_SERVE(rpc, RequestWrapper, Response)                                                            \
    int rpc(CRpcEndPoint*, RequestWrapper* request, Response* response, CRpcServerHandle*) override {        \
        return serve(#rpc, request->message(), *response);                                                   \
    }

// One rpc of a service, in schema order.
template <class S> struct RpcRow {
    const char* rpc;
    const Descriptor* request;
    const Descriptor* response;
    bool clientCall;    // what the protocol says: this client sends the rpc
    bool generatedCall; // what the generated class offers
    // Sends the request through the rpc's call, or through the generic send when there is none.
    std::function<CRpcClientHandle*(S&, int, CRpcEndPoint*, const Message&, CRpcCallback*)> send;
    // A callback typed on the rpc's response wrapper.
    std::function<CRpcCallback*(std::shared_ptr<RpcTest::CCallRecord>)> callback;
    std::string requestText;
    std::string responseText;
};

template <class W> using WrappedMessage = std::remove_cvref_t<decltype(std::declval<W&>().message())>;

#define ZELK_RPC(S, name, Request, ResponseWrapper, expectCall, requestText, responseText)                   \
    ServiceTest::RpcRow<S> {                                                                                 \
#name, Request::descriptor(), ServiceTest::WrappedMessage<ResponseWrapper>::descriptor(), expectCall, \
            []<class T>(T*) {                                                                                 \
                return requires(T & s, CRpcEndPoint * e, const Request& r, CRpcCallback* c) {                 \
                    { s.name(e, r, c) } -> std::same_as<CRpcClientHandle*>;                                   \
                };                                                                                            \
            }(static_cast<S*>(nullptr)),                                                                      \
            [](S& service, int index, CRpcEndPoint* e, const google::protobuf::Message& m, CRpcCallback* c) { \
                return [&]<class T>(T& s) -> CRpcClientHandle* {                                              \
                    if constexpr (requires(CRpcEndPoint * ep, const Request& r, CRpcCallback* cb) {           \
                                      s.name(ep, r, cb);                                                      \
                                  })                                                                          \
                        return s.name(e, dynamic_cast<const Request&>(m), c);                                 \
                    else                                                                                      \
                        return s.sendRequest(e, index, m, c);                                                 \
                }(service);                                                                                   \
            },                                                                                                \
            [](std::shared_ptr<RpcTest::CCallRecord> record) -> CRpcCallback* {                              \
                return new RpcTest::CRecordingCallback<ResponseWrapper>(std::move(record));                   \
            },                                                                                                \
            requestText, responseText      \
    }

// What a failed call's callback saw of the exception pin board, decoded.
inline RpcRemoteExceptionPinBoard pinBoardOf(const RpcTest::CCallRecord& record) {
    RpcRemoteExceptionPinBoard pinBoard;
    EXPECT_TRUE(record.hadPinBoard);
    EXPECT_TRUE(pinBoard.ParseFromString(record.pinBoard));
    return pinBoard;
}

// The two sides of one service class: `proxy` in the client role, `served` in the server role
// with the scripted implementation `impl`.
template <class S, class Impl> class CServicePair {
public:
    explicit CServicePair(std::vector<RpcRow<S>> rows) : rows(std::move(rows)) {
        CLoopbackRpcController::connect(client, server);
        proxy = std::make_unique<S>(0, &client);
        served = std::make_unique<S>(1, &server, &impl);
        for (const RpcRow<S>& row : this->rows)
            impl.answers[row.rpc] = row.responseText;
    }

    // Sends the rpc's table request with a callback typed on its response; delivery is
    // immediate, so the answer has been dispatched when this returns.
    std::shared_ptr<RpcTest::CCallRecord> call(int index, const Message* request = nullptr) {
        const RpcRow<S>& row = rows.at(static_cast<std::size_t>(index));
        MessagePtr own = fromText(row.request, row.requestText);
        auto record = std::make_shared<RpcTest::CCallRecord>();
        CConnectionRpcEndPoint* endPoint = CLoopbackRpcController::newEndPoint(1);
        row.send(*proxy, index, endPoint, request != nullptr ? *request : *own, row.callback(record));
        endPoint->refRelease();
        return record;
    }

    // Sends an empty request under a method index the service does not have; returns the log.
    std::string callMissing(int index, std::shared_ptr<RpcTest::CCallRecord>& record) {
        record = std::make_shared<RpcTest::CCallRecord>();
        CConnectionRpcEndPoint* endPoint = CLoopbackRpcController::newEndPoint(1);
        testing::internal::CaptureStdout();
        proxy->sendRequest(endPoint, index, RpcVoid(),
                           new RpcTest::CRecordingCallback<CRefCountedObject>(record));
        const std::string log = testing::internal::GetCapturedStdout();
        endPoint->refRelease();
        return log;
    }

    // The answer the served side sent last.
    RpcResponseMessage lastAnswer() const {
        EXPECT_FALSE(server.sent().empty());
        return RpcTest::parseRpcMessage(server.sent().back().bytes).response();
    }
    // The request the client side sent last.
    RpcMessage lastRequest() const {
        EXPECT_FALSE(client.sent().empty());
        return RpcTest::parseRpcMessage(client.sent().back().bytes);
    }

    std::vector<RpcRow<S>> rows;
    CLoopbackRpcController client;
    CLoopbackRpcController server;
    Impl impl;
    std::unique_ptr<S> proxy;
    std::unique_ptr<S> served;
};

// The service's name on the wire, its rpcs in schema order with their types, and which of
// them have a client call, against the table.
template <class S, class Impl> void checkTable(CServicePair<S, Impl>& pair, const char* service) {
    SCOPED_TRACE(service);
    EXPECT_EQ(pair.proxy->getSignature(), service);
    EXPECT_EQ(pair.served->getSignature(), service);
    const auto* descriptor = google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(service);
    ASSERT_NE(descriptor, nullptr);
    ASSERT_EQ(descriptor->method_count(), static_cast<int>(pair.rows.size()));
    for (int i = 0; i < descriptor->method_count(); ++i) {
        const RpcRow<S>& row = pair.rows[static_cast<std::size_t>(i)];
        SCOPED_TRACE(row.rpc);
        EXPECT_EQ(descriptor->method(i)->name(), row.rpc);
        EXPECT_EQ(descriptor->method(i)->input_type(), row.request);
        EXPECT_EQ(descriptor->method(i)->output_type(), row.response);
        EXPECT_EQ(row.generatedCall, row.clientCall);
    }
    // The client-role side serves nothing: a request naming the service finds no server there.
    pair.client.receive(1, RpcTest::requestBytes(service, 77, 0, ""));
    ASSERT_FALSE(pair.client.errors().empty());
    EXPECT_EQ(pair.client.errors().back(), std::string("Exception: Unknown service signature ") + service);
    pair.client.clearRecords();
}

// Every rpc once, answered with its table response: the request reaches the implementation's
// operation of that rpc unchanged, under the rpc's index, and the callback typed on the
// response wrapper receives the response.
template <class S, class Impl> void checkRoundTrips(CServicePair<S, Impl>& pair, const char* service) {
    for (std::size_t i = 0; i < pair.rows.size(); ++i) {
        const RpcRow<S>& row = pair.rows[i];
        SCOPED_TRACE(row.rpc);
        ASSERT_TRUE(fromText(row.request, row.requestText)->IsInitialized()) << "table request incomplete";
        const std::size_t callsBefore = pair.impl.calls.size();
        std::shared_ptr<RpcTest::CCallRecord> record = pair.call(static_cast<int>(i));

        const RpcMessage sent = pair.lastRequest();
        EXPECT_EQ(sent.service_signature(), service);
        EXPECT_EQ(sent.request().method_signature(), i);
        ASSERT_EQ(pair.impl.calls.size(), callsBefore + 1);
        EXPECT_EQ(pair.impl.calls.back().rpc, row.rpc);
        EXPECT_EQ(SchemaTest::hex(pair.impl.calls.back().request),
                  SchemaTest::hex(fromText(row.request, row.requestText)->SerializeAsString()));
        EXPECT_EQ(pair.lastAnswer().response_code(), 0u);
        EXPECT_EQ(record->invocations, 1);
        EXPECT_EQ(record->responseCode, 0);
        EXPECT_TRUE(record->responseComplete);
        EXPECT_EQ(SchemaTest::hex(record->response),
                  SchemaTest::hex(fromText(row.response, row.responseText)->SerializeAsString()));
        EXPECT_TRUE(record->destroyed);
    }
    EXPECT_TRUE(pair.client.errors().empty());
    EXPECT_TRUE(pair.server.errors().empty());
}

// A method index the service does not have, in both directions: the served side answers with
// code 3 without reaching the implementation, and the caller's side cannot build a result
// for it, logs the text that names the index and invokes no callback.
template <class S, class Impl>
void checkMissingIndex(CServicePair<S, Impl>& pair, const char* service, int index, const char* shown) {
    SCOPED_TRACE(index);
    const std::size_t callsBefore = pair.impl.calls.size();
    std::shared_ptr<RpcTest::CCallRecord> record;
    const std::string log = pair.callMissing(index, record);
    const RpcResponseMessage answer = pair.lastAnswer();
    EXPECT_EQ(answer.response_code(), 3u);
    EXPECT_EQ(answer.method_signature(), static_cast<uint32_t>(index));
    EXPECT_EQ(answer.remote_exception(), 0u);
    EXPECT_FALSE(answer.has_exception_pin_board());
    EXPECT_EQ(pair.impl.calls.size(), callsBefore);
    EXPECT_NE(log.find(std::string("NTC: RPC-") + service +
                       ": Response recieved exception: Exception: Method signature " + shown +
                       " not found in service " + service + "\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(record->invocations, 0);
    EXPECT_TRUE(record->destroyed);
}

// A request whose bytes do not parse, for every rpc: code 3, the implementation not called.
template <class S, class Impl>
void checkUnparsableRequests(CServicePair<S, Impl>& pair, const char* service) {
    uint32_t id = 900;
    for (std::size_t i = 0; i < pair.rows.size(); ++i) {
        SCOPED_TRACE(pair.rows[i].rpc);
        const std::size_t callsBefore = pair.impl.calls.size();
        // Field 1, length-delimited, five bytes announced and none there.
        pair.server.receive(
            1, RpcTest::requestBytes(service, ++id, static_cast<uint32_t>(i), SchemaTest::bytes("0A 05")));
        const RpcResponseMessage answer = pair.lastAnswer();
        EXPECT_EQ(answer.response_code(), 3u);
        EXPECT_EQ(answer.method_signature(), i);
        EXPECT_EQ(pair.impl.calls.size(), callsBefore);
    }
    EXPECT_TRUE(pair.server.errors().empty());
}

// A method index the service does not have, and how the log shows it.
struct MissingIndex {
    int index;
    const char* shown;
};

// Everything the table says of one service: its rpcs and calls, a round trip of every rpc,
// the missing method indexes given, and requests that do not parse. The pair is taken as its
// table function made it: the two sides hold each other's addresses, so it is never moved.
template <class S, class Impl>
void checkWholeService(CServicePair<S, Impl>&& pair, const char* service,
                       std::initializer_list<MissingIndex> missing) {
    checkTable(pair, service);
    checkRoundTrips(pair, service);
    for (const MissingIndex& m : missing)
        checkMissingIndex(pair, service, m.index, m.shown);
    checkUnparsableRequests(pair, service);
}

// Sends raw request bytes for the rpc to the served side; returns the answer's code.
template <class S, class Impl>
uint32_t answerCodeFor(CServicePair<S, Impl>& pair, const char* service, uint32_t index,
                       const std::string& request) {
    static uint32_t id = 5000;
    pair.server.receive(1, RpcTest::requestBytes(service, ++id, index, request));
    return pair.lastAnswer().response_code();
}

// The implementation refuses every call with the code, adding each root cause's data.
inline std::function<void(const std::string&)> refuse(int code, std::vector<std::string> rootCauses) {
    return [code, rootCauses](const std::string& rpc) {
        CRpcRemoteException exception("refused " + rpc, code);
        CPinBoarded* holder = &exception;
        // Each cause is pinned on the one before it, so all of them are collected.
        for (const std::string& text : rootCauses) {
            auto* cause = new CTextRootCause(text);
            holder->getPinBoard()->pinObject("ROOT_CAUSE", cause);
            cause->refRelease();
            holder = cause;
        }
        throw exception;
    };
}

// Sends the rpc's table request while the implementation refuses every call with the code,
// adding each root cause's data.
template <class S, class Impl>
std::shared_ptr<RpcTest::CCallRecord> callRefused(CServicePair<S, Impl>& pair, int index, int code,
                                                  std::vector<std::string> rootCauses = {}) {
    pair.impl.onCall = refuse(code, std::move(rootCauses));
    return pair.call(index);
}

// The callback heard once of the refusal: a remote exception with the code, and the empty
// response of its rpc. Fatal when the callback did not run exactly once.
inline void expectRefused(const RpcTest::CCallRecord& record, int code) {
    ASSERT_EQ(record.invocations, 1);
    EXPECT_EQ(record.responseCode, 2);
    EXPECT_EQ(record.remoteException, code);
    EXPECT_EQ(record.response, "");
}

// Raw request bytes for one rpc, as a peer may send them to the served side, and the answer's
// code they must get.
struct ServedRequest {
    const char* name;
    uint32_t index;
    std::string request; // hex
    uint32_t code;
};

// Each request is answered with its code, and only an accepted one (code 0) reaches the
// implementation.
template <class S, class Impl>
void checkServedRequests(CServicePair<S, Impl>& pair, const char* service,
                         std::initializer_list<ServedRequest> requests) {
    for (const ServedRequest& r : requests) {
        SCOPED_TRACE(r.name);
        const std::size_t before = pair.impl.calls.size();
        EXPECT_EQ(answerCodeFor(pair, service, r.index, SchemaTest::bytes(r.request)), r.code);
        EXPECT_EQ(pair.impl.calls.size(), before + (r.code == 0 ? 1 : 0));
    }
}

// A call sent without a callback, answered once with success and once refused with the code:
// the answer is built and released with nobody to hear of it, and nothing is logged.
template <class S, class Impl>
void checkAnsweredWithoutCallback(
    CServicePair<S, Impl>& pair, int refusalCode,
    const std::type_identity_t<std::function<CRpcClientHandle*(S&, CRpcEndPoint*)>>& send) {
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused);
        if (refused)
            pair.impl.onCall = refuse(refusalCode, {});
        CConnectionRpcEndPoint* endPoint = CLoopbackRpcController::newEndPoint(1);
        testing::internal::CaptureStdout();
        EXPECT_NE(send(*pair.proxy, endPoint), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        endPoint->refRelease();
        EXPECT_EQ(pair.lastAnswer().response_code(), refused ? 2u : 0u);
    }
    EXPECT_TRUE(pair.client.errors().empty());
}

} // namespace ServiceTest
