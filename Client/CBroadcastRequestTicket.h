#pragma once

#include "Client/CRequestTicket.h"
#include "ThreadServices/CConnectionId.h"

// Travels with a request for the user's own floor, whisper or recording: which request it was,
// of which kind, and the connection it went on, so that its answer is matched to it and a
// grant that comes after the request was withdrawn is given back where it came from.
class CBroadcastRequestTicket : public CRequestTicket {
public:
    CBroadcastRequestTicket(uint32_t number, int kind, const CConnectionId& connection)
        : CRequestTicket(number), kind(kind), connection(connection) {}
    const int kind;
    const CConnectionId connection;
};
