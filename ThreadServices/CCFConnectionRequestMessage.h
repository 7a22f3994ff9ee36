#pragma once

#include "Platform/CStreamSettings.h"
#include "ThreadServices/CConnectionRequestMessage.h"

#include <memory>

// A connection request for the stream connection service, with the settings its read and
// write streams are opened with (trust anchors and the server name to check).
class CCFConnectionRequestMessage : public CConnectionRequestMessage {
public:
    // No settings, caller reference 0.
    explicit CCFConnectionRequestMessage(int kind);
    ~CCFConnectionRequestMessage() override;

    // Keeps a copy; null clears.
    void setReadStreamProperties(const Platform::CStreamSettings* settings);
    void setWriteStreamProperties(const Platform::CStreamSettings* settings);
    // The held settings, null when none were given.
    const Platform::CStreamSettings* getReadStreamProperties() const { return readStreamProperties.get(); }
    const Platform::CStreamSettings* getWriteStreamProperties() const { return writeStreamProperties.get(); }
    void setCallerRef(int value) { callerRef = value; }
    int getCallerRef() const { return callerRef; }

private:
    std::unique_ptr<Platform::CStreamSettings> readStreamProperties;
    std::unique_ptr<Platform::CStreamSettings> writeStreamProperties;
    int callerRef;
};
