// The recording service: the offline whisper and the playback of stored recordings.

#include "Client/CDistributedGandryClient.h"

int CDistributedGandryClient::requestOfflineFriendWhisper(const std::string&) {
    return 0;
}

int CDistributedGandryClient::cancelOfflineFriendWhisperRequest() {
    return 0;
}

int CDistributedGandryClient::releaseOfflineFriendWhisper() {
    return 0;
}

int CDistributedGandryClient::requestRecordingPlayback(uint32_t, uint32_t) {
    return 0;
}

int CDistributedGandryClient::terminateRecordingPlayback() {
    return 0;
}
