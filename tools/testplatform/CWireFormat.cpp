#include "tools/testplatform/CWireFormat.h"

#include "JoinAudioBroadcastRequest.pb.h"
#include "RpcMessage.pb.h"
#include "RpcRemoteExceptionPinBoard.pb.h"
#include "SocketAddress.pb.h"

#include <arpa/inet.h>

namespace TestPlatform {

namespace {

void putUInt16(std::string& out, uint32_t value) {
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

void putUInt32(std::string& out, uint32_t value) {
    out.push_back(static_cast<char>((value >> 24) & 0xFF));
    out.push_back(static_cast<char>((value >> 16) & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

uint32_t getUInt32(const std::string& in, std::size_t offset) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(in[offset])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(in[offset + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(in[offset + 2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(in[offset + 3]));
}

} // namespace

std::string CWireFormat::frame(const std::string& body) {
    std::string out;
    out.reserve(body.size() + 5);
    if (body.size() < 65536) {
        out.push_back('f');
        putUInt16(out, static_cast<uint32_t>(body.size()));
    } else {
        out.push_back('g');
        putUInt32(out, static_cast<uint32_t>(body.size()));
    }
    out += body;
    return out;
}

std::string CWireFormat::transportMessage(uint8_t type, uint8_t flags, uint32_t sequence,
                                          const std::string& payload) {
    std::string out;
    out.reserve(payload.size() + 7);
    out.push_back(1);
    out.push_back(static_cast<char>(type));
    out.push_back(static_cast<char>(flags));
    if (type != typeMedia) {
        putUInt32(out, sequence);
    }
    out += payload;
    return out;
}

bool CWireFormat::parseTransportMessage(const std::string& bytes, CTransportMessage& message) {
    if (bytes.size() < 3) {
        return false;
    }
    message = CTransportMessage();
    message.version = static_cast<uint8_t>(bytes[0]);
    message.type = static_cast<uint8_t>(bytes[1]);
    message.flags = static_cast<uint8_t>(bytes[2]);
    std::size_t header = 0;
    if (message.version == 1) {
        header = message.type == typeMedia ? 3 : 7;
    }
    if (bytes.size() < header) {
        return false;
    }
    if (header == 7 && (message.type == typeReliable || message.type == typeAck)) {
        message.hasSequence = true;
        message.sequence = getUInt32(bytes, 3);
    }
    message.payload = bytes.substr(header);
    return true;
}

std::string CWireFormat::encodeRpcRequest(const std::string& service, uint32_t requestId, uint32_t method,
                                          const std::string& payload) {
    RpcMessage message;
    message.set_message_type(rpcRequest);
    message.set_service_signature(service);
    message.set_request_id(requestId);
    RpcRequestMessage* request = message.mutable_request();
    request->set_method_signature(method);
    request->set_request_message(payload);
    return message.SerializeAsString();
}

std::string CWireFormat::encodeRpcResponse(const std::string& service, uint32_t requestId, uint32_t method,
                                           uint32_t responseCode, uint32_t remoteExceptionCode,
                                           const RpcRemoteExceptionPinBoard* pinBoard,
                                           const std::string& payload) {
    RpcMessage message;
    message.set_message_type(rpcResponse);
    message.set_service_signature(service);
    message.set_request_id(requestId);
    RpcResponseMessage* response = message.mutable_response();
    response->set_method_signature(method);
    response->set_response_code(responseCode);
    response->set_remote_exception(remoteExceptionCode);
    if (pinBoard != nullptr) {
        response->mutable_exception_pin_board()->CopyFrom(*pinBoard);
    }
    response->set_response_message(payload);
    return message.SerializePartialAsString();
}

bool CWireFormat::parseRpcMessage(const std::string& bytes, CRpcWireMessage& out) {
    RpcMessage message;
    if (!message.ParsePartialFromString(bytes)) {
        return false;
    }
    out = CRpcWireMessage();
    out.messageType = message.message_type();
    out.service = message.service_signature();
    out.requestId = message.request_id();
    if (message.has_request()) {
        out.method = message.request().method_signature();
        out.payload = message.request().request_message();
    }
    if (message.has_response()) {
        const RpcResponseMessage& response = message.response();
        out.method = response.method_signature();
        out.responseCode = response.response_code();
        out.remoteExceptionCode = response.remote_exception();
        out.hasPinBoard = response.has_exception_pin_board();
        if (out.hasPinBoard) {
            out.pinBoard = response.exception_pin_board().SerializePartialAsString();
        }
        out.payload = response.response_message();
    }
    return true;
}

std::string CWireFormat::mediaPacket(uint32_t messageId, uint32_t sourceId, uint32_t sequenceNumber,
                                     const std::string& payload) {
    std::string out;
    out.reserve(payload.size() + 14);
    putUInt16(out, static_cast<uint32_t>(payload.size()));
    putUInt32(out, messageId);
    putUInt32(out, sourceId);
    putUInt32(out, sequenceNumber);
    out += payload;
    return out;
}

bool CWireFormat::parseMediaPacket(const std::string& bytes, CMediaPacketView& packet) {
    if (bytes.size() < 14) {
        return false;
    }
    const uint32_t payloadSize = (static_cast<uint32_t>(static_cast<uint8_t>(bytes[0])) << 8) |
                                 static_cast<uint32_t>(static_cast<uint8_t>(bytes[1]));
    if (bytes.size() != payloadSize + 14) {
        return false;
    }
    packet.payloadSize = static_cast<uint16_t>(payloadSize);
    packet.messageId = getUInt32(bytes, 2);
    packet.sourceId = getUInt32(bytes, 6);
    packet.sequenceNumber = getUInt32(bytes, 10);
    packet.payload = bytes.substr(14);
    return true;
}

std::string CWireFormat::mediaDatagram(uint32_t messageId, uint32_t sourceId, uint32_t sequenceNumber,
                                       const std::string& payload) {
    return transportMessage(typeMedia, 0, 0, mediaPacket(messageId, sourceId, sequenceNumber, payload));
}

std::string CWireFormat::joinDatagram(uint32_t participantId) {
    JoinAudioBroadcastRequest join;
    join.set_participant_id(participantId);
    return transportMessage(typeReliable, 0, 0, join.SerializeAsString());
}

uint32_t CWireFormat::ipv4Number(const std::string& dotted) {
    in_addr address{};
    if (inet_pton(AF_INET, dotted.c_str(), &address) != 1) {
        return 0;
    }
    return ntohl(address.s_addr);
}

std::string CWireFormat::ipv4Text(uint32_t number) {
    in_addr address{};
    address.s_addr = htonl(number);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof(text));
    return text;
}

void CWireFormat::fillSocketAddress(SocketAddress& address, uint32_t ipNumber, uint16_t port) {
    address.set_ip_address(ipNumber);
    address.set_port(port);
}

} // namespace TestPlatform
