#include "QXThreads/CIPhoneHashFunction.h"

#include "Platform/Digests.h"
#include "QXThreads/CAutoPointer.h"
#include "QXThreads/CCipherException.h"

using Hash = CIPhoneCipherFactory::CIPhoneHashFunction;

Hash::CIPhoneHashFunction(int hashType) : CHashFunction(hashType) {}

Hash::~CIPhoneHashFunction() = default;

int Hash::getHashSize() {
    switch (getHashType()) {
    case HashTypeNone:
        return 0;
    case HashTypeMD5:
        return 16;
    case HashTypeSHA1:
        return 20;
    default:
        throw CCipherException("Unsupported hash function");
    }
}

CDataBuffer* Hash::hash(const CDataBuffer& data) {
    if (getHashType() == HashTypeNone) {
        return data.clone();
    }
    CAutoPointer<CDataBuffer> digest(new CDataBuffer(static_cast<uint32_t>(getHashSize())), false);
    if (getHashType() == HashTypeMD5) {
        if (!Platform::md5Digest(data.getData(), data.getSize(), digest.get()->getData())) {
            throw CCipherException("Unable to perform MD5 hash");
        }
    } else if (!Platform::sha1Digest(data.getData(), data.getSize(), digest.get()->getData())) {
        throw CCipherException("Unable to perform SHA1 hash");
    }
    digest.release();
    return digest.get();
}
