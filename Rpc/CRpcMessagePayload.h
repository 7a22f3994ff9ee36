#pragma once

#include <string>

namespace google::protobuf {
class Message;
}

// The part of an RPC envelope that belongs to one method: the method signature (the method's
// zero-based index in its service's schema order, -1 until set) and the encoded request or
// response message. Owned and deleted by its envelope.
class CRpcMessagePayload {
public:
    CRpcMessagePayload();
    CRpcMessagePayload(const CRpcMessagePayload&) = delete;
    CRpcMessagePayload& operator=(const CRpcMessagePayload&) = delete;
    virtual ~CRpcMessagePayload();

    int getMethodSignature() const { return methodSignature; }
    void setMethodSignature(int signature) { methodSignature = signature; }

    virtual std::string toString() const;
    // Decodes the payload bytes into the message, insisting on its required fields.
    virtual void parsePayload(google::protobuf::Message& message) const = 0;
    // Replaces the payload bytes with the encoding of the message.
    virtual void serializePayload(const google::protobuf::Message& message) = 0;

protected:
    // For parts that keep the payload encoded: the strict parse (every required field must be
    // there, since the bytes come from the peer) and the encoding, each throwing CRpcException
    // with the given description when it fails. A failed encoding leaves the bytes as they were.
    static void parseBytes(const std::string& bytes, google::protobuf::Message& message, const char* failure);
    static void serializeBytes(const google::protobuf::Message& message, std::string& bytes,
                               const char* failure);

private:
    int methodSignature;
};
