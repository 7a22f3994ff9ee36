#include "ThreadServices/CCFConnectionRequestMessage.h"

namespace {

std::unique_ptr<Platform::CStreamSettings> copyOf(const Platform::CStreamSettings* settings) {
    return settings == nullptr ? nullptr : std::make_unique<Platform::CStreamSettings>(*settings);
}

} // namespace

CCFConnectionRequestMessage::CCFConnectionRequestMessage(int kind)
    : CConnectionRequestMessage(kind), callerRef(0) {}

CCFConnectionRequestMessage::~CCFConnectionRequestMessage() = default;

void CCFConnectionRequestMessage::setReadStreamProperties(const Platform::CStreamSettings* settings) {
    readStreamProperties = copyOf(settings);
}

void CCFConnectionRequestMessage::setWriteStreamProperties(const Platform::CStreamSettings* settings) {
    writeStreamProperties = copyOf(settings);
}
