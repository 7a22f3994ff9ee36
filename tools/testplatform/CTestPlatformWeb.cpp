// The platform's web server: the web API and the web site's pages, answered on the loop.

#include "tools/testplatform/CTestPlatform.h"

#include "tools/testplatform/CGandryServers.h"
#include "tools/testplatform/CHttpsServer.h"

#include <exception>

namespace TestPlatform {

uint16_t CTestPlatform::webPort() const {
    return m_webServer != nullptr ? m_webServer->port() : 0;
}

std::string CTestPlatform::webSiteAddress() const {
    return "https://" + m_options.host + ":" + std::to_string(webPort());
}

std::string CTestPlatform::webApiBase() const {
    return webSiteAddress() + CWebApi::scriptFolder;
}

CHttpAnswer CTestPlatform::answerWebRequest(const CHttpRequest& request) {
    CHttpAnswer answer{500, std::string(), "text/plain"};
    try {
        onLoop([&] {
            if (m_webApi != nullptr) {
                answer = m_webApi->answer(request);
            }
        });
    } catch (const std::exception& error) {
        m_log.log(CPlatformLog::Error, std::string("Web API: ") + error.what());
    }
    return answer;
}

std::vector<CWebApi::CAbuseReport> CTestPlatform::abuseReports() {
    std::vector<CWebApi::CAbuseReport> reports;
    onLoop([&] {
        if (m_webApi != nullptr) {
            reports = m_webApi->abuseReports();
        }
    });
    return reports;
}

std::optional<CAccount> CTestPlatform::account(const std::string& username) {
    std::optional<CAccount> found;
    onLoop([&] {
        if (const CAccount* account = m_options.accounts.account(username)) {
            found = *account;
        }
    });
    return found;
}

bool CTestPlatform::passwordMatches(const std::string& username, const std::string& password) {
    bool matches = false;
    onLoop([&] {
        const CAccount* account = m_options.accounts.account(username);
        matches = account != nullptr && m_options.accounts.passwordMatches(*account, password);
    });
    return matches;
}

std::string CTestPlatform::topic(uint32_t frequency) {
    std::string text;
    onLoop([&] {
        if (m_servers != nullptr) {
            text = m_servers->management().topic(frequency);
        }
    });
    return text;
}

} // namespace TestPlatform
