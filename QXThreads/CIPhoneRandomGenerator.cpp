/*
 * Fills a new buffer of the requested length with random bytes from one of two sources chosen at
 * construction: the platform's secure generator or the C library's rand(). The constructor rejects
 * every other source, so generate only ever sees these two.
 */
#include "QXThreads/CIPhoneRandomGenerator.h"

#include "Platform/SecureRandom.h"
#include "Platform/SecurityStatus.h"
#include "QXThreads/CAutoPointer.h"
#include "QXThreads/CCipherException.h"
#include "QXThreads/CIPhoneCipherException.h"

#include <cstdlib>
#include <ctime>

using Generator = CIPhoneCipherFactory::CIPhoneRandomGenerator;

Generator::CIPhoneRandomGenerator(int source) : CRandomGenerator(source) {
    if (source != RandomSourceSecure && source != RandomSourceCLibrary) {
        throw CCipherException("Unsupported random generator source");
    }
}

Generator::~CIPhoneRandomGenerator() = default;

CDataBuffer* Generator::generate(int length) {
    CAutoPointer<CDataBuffer> bytes(new CDataBuffer(static_cast<uint32_t>(length)), false);
    uint8_t* out = bytes.get()->getData();
    const std::size_t size = bytes.get()->getSize();
    if (getSource() == RandomSourceSecure) {
        const int status = Platform::secureRandomBytes(out, size);
        if (status != Platform::StatusSuccess) {
            throw CIPhoneCipherException("Unable to generate symmetric key", status);
        }
    } else {
        // Reseeded on every call from the current second, so two calls in the same second return
        // the same bytes.
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        for (std::size_t i = 0; i < size; ++i) {
            out[i] = static_cast<uint8_t>(std::rand() & 0xFF);
        }
    }
    bytes.release();
    return bytes.get();
}
