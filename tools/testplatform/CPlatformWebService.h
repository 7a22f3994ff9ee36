#pragma once

#include "tools/testplatform/CHttpsServer.h"
#include "tools/testplatform/http/CHttpMessage.h"

#include <memory>
#include <string>

namespace TestPlatform {

class CTestPlatform;

// A web service the platform plays for the app (Facebook, Twitter): an HTTPS server of its own
// on the platform's host, with the platform's certificate, answering through answer(). The
// platform must outlive the service, and the service must stop before the platform; a derived
// service stops in its own destructor, before its members go.
class CPlatformWebService {
public:
    CPlatformWebService(const CPlatformWebService&) = delete;
    CPlatformWebService& operator=(const CPlatformWebService&) = delete;

    // Serves beside the running platform, once. Throws std::runtime_error when it cannot.
    void start();
    void stop();
    // "https://<host>:<port>" once started.
    const std::string& baseUrl() const { return m_baseUrl; }

    // What the service answers to a request (on the server's threads; public for tests).
    virtual CHttpAnswer answer(const CHttpRequest& request) = 0;

protected:
    CPlatformWebService(CTestPlatform& platform, std::string name);
    virtual ~CPlatformWebService();

    CTestPlatform& m_platform;

private:
    std::string m_name;
    std::string m_baseUrl;
    std::unique_ptr<CHttpsServer> m_server;
};

} // namespace TestPlatform
