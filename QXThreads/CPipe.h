#pragma once

#include "QXThreads/CDescriptorStream.h"

#include <memory>

namespace QX_Unix {

// A platform pipe as two descriptor streams: a read-only end and a write-only end, each
// touched by one thread only.
class CPipe {
public:
    // Throws CUnixException "Could not create pipe" when the platform refuses.
    CPipe();
    // Deletes the read end, then the write end; each closes its descriptor.
    ~CPipe();

    CPipe(const CPipe&) = delete;
    CPipe& operator=(const CPipe&) = delete;

    CDescriptorStream* getReadStream() const { return readStream.get(); }
    CDescriptorStream* getWriteStream() const { return writeStream.get(); }

private:
    std::unique_ptr<CDescriptorStream> readStream;
    std::unique_ptr<CDescriptorStream> writeStream;
};

} // namespace QX_Unix
