#pragma once

#include "Rpc/CRpcMessagePayload.h"

#include <string>

class CRpcRemoteExceptionPinBoard;

// The response part of an envelope: the method answered, the response code (0 OK, 1 failed,
// 2 remote exception, 3 server exception), the service's exception code for code 2 with the
// root-cause pin board that may come with it, and the encoded result.
class CRpcResponseEnvelope : public CRpcMessagePayload {
public:
    CRpcResponseEnvelope();
    ~CRpcResponseEnvelope() override;

    int getResponseCode() const { return responseCode; }
    void setResponseCode(int code) { responseCode = code; }
    int getRemoteExceptionCode() const { return remoteExceptionCode; }
    void setRemoteExceptionCode(int code) { remoteExceptionCode = code; }
    // Null or the board; not retained for the caller.
    CRpcRemoteExceptionPinBoard* getExceptionPinBoard() const { return exceptionPinBoard; }
    // Retains the new board, then releases the one held before.
    void setExceptionPinBoard(CRpcRemoteExceptionPinBoard* pinBoard);

    std::string toString() const override;
    // "Unable to parse response payload" when the bytes do not decode or lack a required field.
    void parseResponse(google::protobuf::Message& message) const { parsePayload(message); }
    void serializeResponse(const google::protobuf::Message& message) { serializePayload(message); }

private:
    int responseCode;
    int remoteExceptionCode;
    CRpcRemoteExceptionPinBoard* exceptionPinBoard;
};
