#pragma once

#include "tools/testplatform/CAccountBook.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace TestPlatform {

// How a test platform is set up. The defaults suit tests: everything on 127.0.0.1 with ports
// from the kernel, one broadcast server, no accounts.
struct CPlatformOptions {
    // The address every server listens on and hands out (IPv4, dotted).
    std::string host = "127.0.0.1";
    // 0: the kernel picks the control server's port.
    uint16_t controlPort = 0;
    // Frequencies are spread over the broadcast servers by frequency modulo their number.
    int broadcastServers = 1;
    // Where the CA certificate is written; empty: a temporary file the platform removes at stop.
    std::string caFile;
    // 0: the kernel picks the port of the web server (the web API and the web site's pages).
    uint16_t webPort = 0;
    // Where the mails of the web API go (activation links, reminders), on the loop thread; none:
    // the platform log. Nothing is ever mailed.
    std::function<void(const std::string& address, const std::string& subject, const std::string& text)> mailbox;
    CAccountBook accounts;

    // The bounds and default frequency of the registration answer.
    uint32_t minimumFrequency = 1;
    uint32_t maximumFrequency = 999;
    uint32_t defaultFrequency = 100;
    // AudioCodec numbers: 16 SILK, 0 iLBC.
    int whisperCodec = 16;
    int floorCodec = 16;
    uint32_t floorFairnessHoldMillis = 0;
    // Seconds a granted floor or whisper may last; the platform ends it after that. A negative
    // floor limit makes every participant listen-only.
    int floorTimeLimitSeconds = 60;
    // Whether a floor or whisper release naming message id 0 ends the speaker's broadcast (a
    // withdrawal sent before the grant reached the client). Off: such a release ends nothing.
    bool zeroReleaseEndsBroadcast = true;
    int whisperTimeLimitSeconds = 60;
    // Seconds between the control server's keep-alive calls to each registered client; 0: none.
    int clientKeepaliveSeconds = 0;
    // The most matches a user search answers with (fewer when the request asks for fewer).
    uint32_t userSearchLimit = 20;
    // Most bans a frequency's ban list holds.
    uint32_t banListLimit = 100;
    // The platform's own participant "echo" on the default frequency: it greets whoever is tuned
    // there once the floor has been free for the greeting period, and replays every other floor
    // of the frequency the replay delay after it ends.
    bool demoParticipant = false;
    uint32_t demoParticipantId = 400000;
    std::chrono::milliseconds demoGreetingPeriod{30000};
    std::chrono::milliseconds demoReplayDelay{1000};
    // Write log lines through the process logger.
    bool log = true;
};

} // namespace TestPlatform
