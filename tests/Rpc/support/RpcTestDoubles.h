#pragma once

// Test doubles for the RPC tests: a callback that records what reaches it, a scriptable
// implementation of GandryClientService, root causes that leave a mark on the pin board,
// helpers to read and build RpcMessage bytes, and the text of an expected exception.

#include "GandryClientService.zelk.h"
#include "QXThreads/CException.h"
#include "QXThreads/CPinBoard.h"
#include "Rpc/CRpcClientHandle.h"
#include "Rpc/CRpcExceptionRootCause.h"
#include "Rpc/CRpcRemoteException.h"
#include "Rpc/CRpcServerHandle.h"
#include "Rpc/CRpcTypedCallback.h"
#include "RpcMessage.pb.h"
#include "RpcRemoteExceptionPinBoard.zelk.h"

#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace RpcTest {

// What one call's callback saw; shared with the test, so it outlives the callback.
struct CCallRecord {
    std::atomic<int> invocations{0};
    std::atomic<bool> destroyed{false};
    int responseCode = -1;
    int remoteException = -1;
    bool hasError = false;
    std::string response; // the typed response's encoding (partial)
    bool responseComplete = false;
    std::string pinBoard; // the pin board's encoding, when one came
    bool hadPinBoard = false;
    std::function<void()> onInvoke; // runs inside the callback, after recording
};

// A callback typed on the response wrapper T (or on CRefCountedObject for any wrapper).
template <class T> class CRecordingCallback : public CRpcTypedCallback<T> {
public:
    explicit CRecordingCallback(std::shared_ptr<CCallRecord> record) : record(std::move(record)) {}
    ~CRecordingCallback() override { record->destroyed = true; }

    void invoke(CRpcClientHandle* handle) override {
        record->responseCode = handle->getResponseCode();
        record->remoteException = handle->getRemoteException();
        record->hasError = handle->hasError();
        record->hadPinBoard = handle->getExceptionPinBoard() != nullptr;
        if (record->hadPinBoard)
            record->pinBoard = handle->getExceptionPinBoard()->message().SerializeAsString();
        if constexpr (!std::is_same_v<T, CRefCountedObject>) {
            record->response = this->response->message().SerializePartialAsString();
            record->responseComplete = this->response->message().IsInitialized();
        }
        ++record->invocations;
        if (record->onInvoke)
            record->onInvoke();
    }

private:
    std::shared_ptr<CCallRecord> record;
};

// A root cause whose data is one unknown varint field 2500 on the board (the tests need no
// extension of their own to see the order in which causes add their data).
class CMarkRootCause : public CRpcExceptionRootCause {
public:
    explicit CMarkRootCause(int mark) : mark(mark) {}
    void addToPinBoard(RpcRemoteExceptionPinBoard& pinBoard) override {
        pinBoard.GetReflection()->MutableUnknownFields(&pinBoard)->AddVarint(2500,
                                                                             static_cast<uint64_t>(mark));
    }

private:
    int mark;
};

// Serves GandryClientService as the tests script it. Every call is recorded; clientRegister
// runs the script's behaviour, the other rpcs answer at once.
class CScriptedClientService : public CGandryClientServiceImpl {
public:
    struct CCall {
        std::string rpc;
        std::string endPoint;
        std::string request;
    };
    // Fills the response and returns the result; may throw.
    std::function<int(RegisterRequest&, RegisterResponse*, CRpcServerHandle*)> onRegister =
        [](RegisterRequest&, RegisterResponse* response, CRpcServerHandle*) {
            response->set_gandry_id(300);
            response->set_username("al");
            return 0;
        };
    std::vector<CCall> calls;

    int clientRegister(CRpcEndPoint* endPoint, CRegisterRequest* request, RegisterResponse* response,
                       CRpcServerHandle* handle) override {
        record("clientRegister", endPoint, request->message());
        return onRegister(request->message(), response, handle);
    }
    int setActivityState(CRpcEndPoint* endPoint, CSetActivityStateRequest* request, RpcVoid*,
                         CRpcServerHandle*) override {
        record("setActivityState", endPoint, request->message());
        return 0;
    }
    int setAudioState(CRpcEndPoint* endPoint, CSetAudioStateRequest* request, RpcVoid*,
                      CRpcServerHandle*) override {
        record("setAudioState", endPoint, request->message());
        return 0;
    }
    int keepalive(CRpcEndPoint* endPoint, CRpcVoid* request, RpcVoid*, CRpcServerHandle*) override {
        record("keepalive", endPoint, request->message());
        return 0;
    }

private:
    void record(const char* rpc, CRpcEndPoint* endPoint, const google::protobuf::Message& request) {
        calls.push_back(CCall{rpc, endPoint->toString(), request.SerializeAsString()});
    }
};

// The message of the E that the action throws, or "no exception"; any other exception
// passes through.
template <class E> std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const E& exception) {
        return exception.getMessage();
    }
    return "no exception";
}

inline RegisterRequest guestRegistration() {
    RegisterRequest request;
    request.set_client_version(11);
    request.set_bundle_id("zelk");
    request.mutable_authentication()->set_anonymous(true);
    request.mutable_authorization()->set_udid("");
    request.mutable_authorization()->set_udid2("vendor");
    return request;
}

inline RpcMessage parseRpcMessage(const std::string& bytes) {
    RpcMessage message;
    message.ParsePartialFromString(bytes);
    return message;
}

// The bytes of a response as a peer would send it.
inline std::string responseBytes(const std::string& service, uint32_t requestId, uint32_t method,
                                 uint32_t code, const std::string& result, uint32_t remoteException = 0) {
    RpcMessage message;
    message.set_message_type(2);
    message.set_service_signature(service);
    message.set_request_id(requestId);
    RpcResponseMessage* response = message.mutable_response();
    response->set_method_signature(method);
    response->set_response_code(code);
    response->set_remote_exception(remoteException);
    response->set_response_message(result);
    return message.SerializeAsString();
}

// The bytes of a request as a peer would send it.
inline std::string requestBytes(const std::string& service, uint32_t requestId, uint32_t method,
                                const std::string& argument) {
    RpcMessage message;
    message.set_message_type(1);
    message.set_service_signature(service);
    message.set_request_id(requestId);
    message.mutable_request()->set_method_signature(method);
    message.mutable_request()->set_request_message(argument);
    return message.SerializeAsString();
}

} // namespace RpcTest
