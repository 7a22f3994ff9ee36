#include "tools/testplatform/CPlatformWebService.h"

#include "tools/testplatform/CTestPlatform.h"

#include <stdexcept>

namespace TestPlatform {

CPlatformWebService::CPlatformWebService(CTestPlatform& platform, std::string name)
    : m_platform(platform), m_name(std::move(name)) {}

CPlatformWebService::~CPlatformWebService() { stop(); }

void CPlatformWebService::start() {
    if (m_platform.tlsContext() == nullptr || m_server != nullptr) {
        throw std::runtime_error(m_name + " starts once, beside the running platform");
    }
    m_server = std::make_unique<CHttpsServer>(m_platform.tlsContext(),
                                              [this](const CHttpRequest& request) { return answer(request); });
    m_server->start(m_platform.host(), 0);
    m_baseUrl = "https://" + m_platform.host() + ":" + std::to_string(m_server->port());
    m_platform.log().log(CPlatformLog::Info, m_name + " on " + m_baseUrl);
}

void CPlatformWebService::stop() {
    if (m_server != nullptr) {
        m_server->stop();
    }
}

} // namespace TestPlatform
