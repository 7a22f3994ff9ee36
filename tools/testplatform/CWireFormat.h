#pragma once

#include <cstdint>
#include <string>

class RpcRemoteExceptionPinBoard;
class SocketAddress;

namespace TestPlatform {

// One transport message as it came off a stream frame or out of a datagram.
struct CTransportMessage {
    uint8_t version = 0;
    uint8_t type = 0;
    uint8_t flags = 0;
    // Only reliable messages (types 2 and 3) of version 1 carry a sequence number.
    bool hasSequence = false;
    uint32_t sequence = 0;
    std::string payload;
};

// The fields of an RpcMessage, request or response, flattened.
struct CRpcWireMessage {
    uint32_t messageType = 0;
    std::string service;
    uint32_t requestId = 0;
    uint32_t method = 0;
    uint32_t responseCode = 0;
    uint32_t remoteExceptionCode = 0;
    bool hasPinBoard = false;
    // The pin board's encoding, extensions included, when hasPinBoard.
    std::string pinBoard;
    // The request or response message bytes.
    std::string payload;
};

// One media packet: the 14-byte header and the codec bytes behind it.
struct CMediaPacketView {
    uint16_t payloadSize = 0;
    uint32_t messageId = 0;
    uint32_t sourceId = 0;
    uint32_t sequenceNumber = 0;
    std::string payload;
};

// The byte formats the Gandry servers speak, written here independently of the client's
// transport and RPC code, so that a fault there cannot hide behind the same fault on this side:
// stream frames, transport messages, RPC envelopes, media packets and join datagrams.
class CWireFormat {
public:
    static constexpr uint8_t typeReliable = 2;
    static constexpr uint8_t typeAck = 3;
    static constexpr uint8_t typeMedia = 4;
    static constexpr uint8_t flagConfirmation = 0x02;
    static constexpr uint8_t flagRpc = 0x04;
    // The largest frame body a reader accepts (a data buffer's limit on the client).
    static constexpr std::size_t maximumBody = 0xFFFFFF;
    static constexpr uint32_t rpcRequest = 1;
    static constexpr uint32_t rpcResponse = 2;

    // 'f' and a 16-bit length below 65,536 bytes, else 'g' and a 32-bit length; big-endian.
    static std::string frame(const std::string& body);

    // A version-1 message: the sequence number is written for every type but 4.
    static std::string transportMessage(uint8_t type, uint8_t flags, uint32_t sequence,
                                        const std::string& payload);
    // False when the bytes are shorter than 3 or than the header their version and type call
    // for (7, or 3 for type 4; a version other than 1 has no header at all).
    static bool parseTransportMessage(const std::string& bytes, CTransportMessage& message);

    static std::string encodeRpcRequest(const std::string& service, uint32_t requestId, uint32_t method,
                                        const std::string& payload);
    // remote_exception and response_message are always written; the pin board only when given.
    static std::string encodeRpcResponse(const std::string& service, uint32_t requestId, uint32_t method,
                                         uint32_t responseCode, uint32_t remoteExceptionCode,
                                         const RpcRemoteExceptionPinBoard* pinBoard,
                                         const std::string& payload);
    // Parses without insisting on required fields, as the envelope is read on both sides.
    static bool parseRpcMessage(const std::string& bytes, CRpcWireMessage& message);

    static std::string mediaPacket(uint32_t messageId, uint32_t sourceId, uint32_t sequenceNumber,
                                   const std::string& payload);
    // False when shorter than 14 bytes or when the length differs from payload size + 14.
    static bool parseMediaPacket(const std::string& bytes, CMediaPacketView& packet);
    // The media packet in the type-4 message a datagram carries it in.
    static std::string mediaDatagram(uint32_t messageId, uint32_t sourceId, uint32_t sequenceNumber,
                                     const std::string& payload);

    // A type-2 message without flags whose payload is a JoinAudioBroadcastRequest.
    static std::string joinDatagram(uint32_t participantId);

    // Dotted IPv4 text to the protocol's number (first octet most significant); 0 when the
    // text is no IPv4 address.
    static uint32_t ipv4Number(const std::string& dotted);
    static std::string ipv4Text(uint32_t number);
    static void fillSocketAddress(SocketAddress& address, uint32_t ipNumber, uint16_t port);
};

} // namespace TestPlatform
