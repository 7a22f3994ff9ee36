/*
 * Routes protobuf's internal log messages into the process logger. install registers toProcessLog
 * as protobuf's log handler once per process. Each message is prefixed with "libprotobuf", its
 * source file and its line, and logged at the level that levelOf picks.
 */
#include "Rpc/CProtobufLogBridge.h"

#include "QXThreads/CLogger.h"

#include <google/protobuf/stubs/logging.h>

#include <mutex>
#include <string>

namespace {

int levelOf(google::protobuf::LogLevel level) {
    switch (level) {
    case google::protobuf::LOGLEVEL_INFO:
        return 1;
    case google::protobuf::LOGLEVEL_WARNING:
        return 3;
    case google::protobuf::LOGLEVEL_ERROR:
        return 4;
    default:
        // Any level not listed above, such as fatal, maps to 7.
        return 7;
    }
}

void toProcessLog(google::protobuf::LogLevel level, const char* filename, int line,
                  const std::string& message) {
    CLogger::getInstance()->log(levelOf(level), "libprotobuf " + std::string(filename) + ":" +
                                                    std::to_string(line) + ": " + message);
}

} // namespace

void CProtobufLogBridge::install() {
    static std::once_flag once;
    std::call_once(once, [] { google::protobuf::SetLogHandler(&toProcessLog); });
}
