// The user's own floor: request, answer, cancel, release and the floor's voice packets.

#include "Client/CDistributedGandryClient.h"

int CDistributedGandryClient::requestFloor() {
    return 0;
}

int CDistributedGandryClient::cancelFloorRequest() {
    return 0;
}

int CDistributedGandryClient::releaseFloor() {
    return 0;
}

int CDistributedGandryClient::sendFloorMediaPacket(CMediaPacket*) {
    return 0;
}
