#pragma once

#include "tools/testplatform/CPlatformLog.h"
#include "tools/testplatform/CTranscript.h"
#include "tools/testplatform/CWireFormat.h"

#include <cstdint>
#include <map>
#include <netinet/in.h>
#include <string>
#include <vector>

namespace TestPlatform {

// What the relay asks of the platform's protocol state about one media channel.
class CMediaPolicy {
public:
    virtual ~CMediaPolicy() = default;
    // Whether the packet belongs to the broadcast now granted on the channel (its message id and
    // speaker); only such packets are forwarded.
    virtual bool admitMedia(int channel, const CMediaPacketView& packet) = 0;
    // Whether the participant may hear the channel's current broadcast.
    virtual bool mayHear(int channel, uint32_t participantId) = 0;
    // A participant's join (or keep-alive) datagram reached the channel.
    virtual void joined(int /*channel*/, uint32_t /*participantId*/) {}
};

// The UDP media relay: one socket per advertised media address (a floor channel per frequency,
// a whisper channel per whisperer), all on the platform's host. Listeners are learned from the
// join datagrams they send to a channel; admitted media packets are forwarded unchanged, from the
// channel's own address and port, to every joined listener that may hear them. Every datagram
// that arrives is recorded. Runs on the platform's loop thread only.
class CMediaRelay {
public:
    CMediaRelay(const std::string& host, CTranscript& transcript, CMediaPolicy& policy,
                const CPlatformLog& log);
    ~CMediaRelay();
    CMediaRelay(const CMediaRelay&) = delete;
    CMediaRelay& operator=(const CMediaRelay&) = delete;

    // The channel of the key, opening its socket on first use. Throws std::runtime_error when
    // no socket can be opened.
    int channel(const std::string& key);
    uint16_t port(int channel) const;
    uint32_t ipNumber() const { return m_ipNumber; }

    std::vector<int> descriptors() const;
    // Reads every datagram waiting on the descriptor.
    void handleReadable(int descriptor);
    // Sends raw bytes from the channel whose port is fromPort to the host's toPort. False when no
    // channel has that port or the send failed.
    bool sendDatagram(uint16_t fromPort, uint16_t toPort, const std::string& bytes);
    // Sends the bytes from the channel to the address the participant last joined it from.
    // False when the participant has not joined the channel or the send failed.
    bool sendToListener(int channel, uint32_t participantId, const std::string& bytes);
    // Sends the bytes of a media packet from the channel to every joined listener that may hear
    // it, the source excepted.
    void relay(int channel, uint32_t sourceId, const std::string& bytes);
    // Whether the participant has joined the channel.
    bool hasListener(int channel, uint32_t participantId) const;
    // Forgets a participant's joins (it left the platform).
    void forgetParticipant(uint32_t participantId);

private:
    struct CChannel {
        int descriptor = -1;
        uint16_t port = 0;
        std::string key;
        // The last address each participant joined from.
        std::map<uint32_t, sockaddr_in> listeners;
    };

    void receive(int channel, const std::string& bytes, const sockaddr_in& source);

    std::string m_host;
    uint32_t m_ipNumber;
    CTranscript& m_transcript;
    CMediaPolicy& m_policy;
    const CPlatformLog& m_log;
    std::vector<CChannel> m_channels;
    std::map<std::string, int> m_channelsByKey;
};

} // namespace TestPlatform
