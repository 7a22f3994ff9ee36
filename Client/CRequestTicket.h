#pragma once

#include "QXThreads/CRefCountedObject.h"

#include <cstdint>

// Travels with a request as its callback's context and names which request of its kind it was,
// so that an answer to an earlier one can be told from the latest one's.
class CRequestTicket : public CRefCountedObject {
public:
    explicit CRequestTicket(uint32_t number) : number(number) {}
    const uint32_t number;
};
