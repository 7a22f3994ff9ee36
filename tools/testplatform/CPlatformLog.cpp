#include "tools/testplatform/CPlatformLog.h"

#include "QXThreads/CLogger.h"

namespace TestPlatform {

void CPlatformLog::log(int level, const std::string& text) const {
    if (m_enabled) {
        CLogger::getInstance()->log(level, "TestPlatform: " + text);
    }
}

} // namespace TestPlatform
