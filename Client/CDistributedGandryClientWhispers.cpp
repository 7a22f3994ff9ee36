// The user's own channel and friend whispers, the reject of an incoming whisper and the
// whisper's voice packets.

#include "Client/CDistributedGandryClient.h"

int CDistributedGandryClient::requestWhisper(uint32_t) {
    return 0;
}

int CDistributedGandryClient::requestFriendWhisper(uint32_t) {
    return 0;
}

int CDistributedGandryClient::cancelWhisperRequest() {
    return 0;
}

int CDistributedGandryClient::releaseWhisper() {
    return 0;
}

int CDistributedGandryClient::cancelFriendWhisperRequest() {
    return 0;
}

int CDistributedGandryClient::releaseFriendWhisper() {
    return 0;
}

int CDistributedGandryClient::rejectWhisper() {
    return 0;
}

int CDistributedGandryClient::sendWhisperMediaPacket(CMediaPacket*) {
    return 0;
}
