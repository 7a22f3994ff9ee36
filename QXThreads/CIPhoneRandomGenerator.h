#pragma once

#include "QXThreads/CIPhoneCipherFactory.h"

// Random bytes from the operating system's secure generator (source 0), or from the C
// library's generator seeded with the current second (source 1: not for secrets, and it
// reseeds the generator every other rand() user of the process shares).
class CIPhoneCipherFactory::CIPhoneRandomGenerator : public CCipherFactory::CRandomGenerator {
public:
    // Throws CCipherException for any other source.
    explicit CIPhoneRandomGenerator(int source);
    ~CIPhoneRandomGenerator() override;

    CDataBuffer* generate(int length) override;
};
