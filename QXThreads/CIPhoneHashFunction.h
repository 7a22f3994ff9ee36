#pragma once

#include "QXThreads/CIPhoneCipherFactory.h"

// MD5 (type 1) and SHA-1 (type 2) digests; type 0 answers a copy of the input.
class CIPhoneCipherFactory::CIPhoneHashFunction : public CCipherFactory::CHashFunction {
public:
    explicit CIPhoneHashFunction(int hashType);
    ~CIPhoneHashFunction() override;

    int getHashSize() override;
    CDataBuffer* hash(const CDataBuffer& data) override;
};
