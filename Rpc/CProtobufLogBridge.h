#pragma once

// Sends protobuf's own log output (for example text fields that are not valid UTF-8) to the
// process logger instead of standard error.
class CProtobufLogBridge {
public:
    // Safe to call any number of times, from any thread.
    static void install();
};
