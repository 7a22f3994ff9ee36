#include "tools/testplatform/CMediaRelay.h"

#include "JoinAudioBroadcastRequest.pb.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace TestPlatform {

namespace {

std::string addressText(const sockaddr_in& address) {
    return CWireFormat::ipv4Text(ntohl(address.sin_addr.s_addr)) + ":" +
           std::to_string(ntohs(address.sin_port));
}

} // namespace

CMediaRelay::CMediaRelay(const std::string& host, CTranscript& transcript, CMediaPolicy& policy,
                         const CPlatformLog& log)
    : m_host(host), m_ipNumber(CWireFormat::ipv4Number(host)), m_transcript(transcript), m_policy(policy),
      m_log(log) {}

CMediaRelay::~CMediaRelay() {
    for (const CChannel& channel : m_channels) {
        ::close(channel.descriptor);
    }
}

int CMediaRelay::channel(const std::string& key) {
    const auto found = m_channelsByKey.find(key);
    if (found != m_channelsByKey.end()) {
        return found->second;
    }
    const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        throw std::runtime_error(std::string("Unable to open a media socket: ") + std::strerror(errno));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(m_ipNumber);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const std::string text = std::strerror(errno);
        ::close(descriptor);
        throw std::runtime_error("Unable to bind a media socket on " + m_host + ": " + text);
    }
    CChannel channel;
    channel.descriptor = descriptor;
    channel.port = ntohs(address.sin_port);
    channel.key = key;
    m_channels.push_back(channel);
    const int index = static_cast<int>(m_channels.size()) - 1;
    m_channelsByKey[key] = index;
    m_log.log(CPlatformLog::Info, "Media channel " + key + " on " + addressText(address));
    return index;
}

uint16_t CMediaRelay::port(int channel) const {
    return m_channels.at(static_cast<std::size_t>(channel)).port;
}

std::vector<int> CMediaRelay::descriptors() const {
    std::vector<int> result;
    for (const CChannel& channel : m_channels) {
        result.push_back(channel.descriptor);
    }
    return result;
}

void CMediaRelay::handleReadable(int descriptor) {
    int index = -1;
    for (std::size_t i = 0; i < m_channels.size(); ++i) {
        if (m_channels[i].descriptor == descriptor) {
            index = static_cast<int>(i);
        }
    }
    if (index < 0) {
        return;
    }
    std::string buffer(65536, '\0');
    for (;;) {
        sockaddr_in source{};
        socklen_t length = sizeof(source);
        const ssize_t count = ::recvfrom(descriptor, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&source), &length);
        if (count < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                m_log.log(CPlatformLog::Warning,
                          std::string("Media receive failed: ") + std::strerror(errno));
            }
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        receive(index, buffer.substr(0, static_cast<std::size_t>(count)), source);
    }
}

void CMediaRelay::receive(int index, const std::string& bytes, const sockaddr_in& source) {
    CChannel& channel = m_channels[static_cast<std::size_t>(index)];
    CTranscriptEntry entry;
    entry.kind = CTranscriptEntry::CKind::Datagram;
    entry.time = std::chrono::steady_clock::now();
    entry.peerPort = ntohs(source.sin_port);
    entry.localPort = channel.port;
    entry.bytes = bytes;
    entry.isTransportMessage = CWireFormat::parseTransportMessage(bytes, entry.message);
    const CTransportMessage message = entry.message;
    const bool parsed = entry.isTransportMessage;
    m_transcript.add(std::move(entry));
    if (!parsed || message.version != 1) {
        m_log.log(CPlatformLog::Notice,
                  "Unreadable datagram from " + addressText(source) + " on " + channel.key);
        return;
    }
    if (message.type == CWireFormat::typeReliable && (message.flags & CWireFormat::flagRpc) == 0) {
        JoinAudioBroadcastRequest join;
        if (!join.ParsePartialFromString(message.payload) || !join.IsInitialized()) {
            m_log.log(CPlatformLog::Notice, "Unreadable join datagram from " + addressText(source));
            return;
        }
        const auto known = channel.listeners.find(join.participant_id());
        if (known == channel.listeners.end() || known->second.sin_port != source.sin_port ||
            known->second.sin_addr.s_addr != source.sin_addr.s_addr) {
            m_log.log(CPlatformLog::Debug, "Participant " + std::to_string(join.participant_id()) +
                                               " joined " + channel.key + " from " + addressText(source));
        }
        channel.listeners[join.participant_id()] = source;
        m_policy.joined(index, join.participant_id());
        return;
    }
    if (message.type != CWireFormat::typeMedia) {
        m_log.log(CPlatformLog::Notice,
                  "Datagram of type " + std::to_string(message.type) + " on " + channel.key + " ignored");
        return;
    }
    CMediaPacketView packet;
    if (!CWireFormat::parseMediaPacket(message.payload, packet)) {
        m_log.log(CPlatformLog::Notice, "Unreadable media packet from " + addressText(source));
        return;
    }
    if (!m_policy.admitMedia(index, packet)) {
        m_log.log(CPlatformLog::Debug, "Media packet of broadcast " + std::to_string(packet.messageId) +
                                           " from participant " + std::to_string(packet.sourceId) +
                                           " not admitted on " + channel.key);
        return;
    }
    relay(index, packet.sourceId, bytes);
}

void CMediaRelay::relay(int index, uint32_t sourceId, const std::string& bytes) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_channels.size()) {
        return;
    }
    const CChannel& channel = m_channels[static_cast<std::size_t>(index)];
    for (const auto& [participantId, address] : channel.listeners) {
        if (participantId == sourceId || !m_policy.mayHear(index, participantId)) {
            continue;
        }
        ::sendto(channel.descriptor, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    }
}

bool CMediaRelay::hasListener(int index, uint32_t participantId) const {
    return index >= 0 && static_cast<std::size_t>(index) < m_channels.size() &&
           m_channels[static_cast<std::size_t>(index)].listeners.count(participantId) != 0;
}

bool CMediaRelay::sendDatagram(uint16_t fromPort, uint16_t toPort, const std::string& bytes) {
    for (const CChannel& channel : m_channels) {
        if (channel.port != fromPort) {
            continue;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(m_ipNumber);
        address.sin_port = htons(toPort);
        return ::sendto(channel.descriptor, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&address),
                        sizeof(address)) == static_cast<ssize_t>(bytes.size());
    }
    return false;
}

bool CMediaRelay::sendToListener(int channel, uint32_t participantId, const std::string& bytes) {
    if (channel < 0 || static_cast<std::size_t>(channel) >= m_channels.size()) {
        return false;
    }
    const CChannel& found = m_channels[static_cast<std::size_t>(channel)];
    const auto listener = found.listeners.find(participantId);
    if (listener == found.listeners.end()) {
        return false;
    }
    return ::sendto(found.descriptor, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&listener->second),
                    sizeof(listener->second)) == static_cast<ssize_t>(bytes.size());
}

void CMediaRelay::forgetParticipant(uint32_t participantId) {
    for (CChannel& channel : m_channels) {
        channel.listeners.erase(participantId);
    }
}

} // namespace TestPlatform
