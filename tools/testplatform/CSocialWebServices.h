#pragma once

#include "tools/testplatform/CFacebookService.h"
#include "tools/testplatform/CTwitterService.h"

#include <string>

namespace TestPlatform {

class CTestPlatform;

// The platform's loopback Facebook and Twitter, started and stopped together beside a running
// platform (which must outlive them; they stop before it).
class CSocialWebServices {
public:
    explicit CSocialWebServices(CTestPlatform& platform) : m_facebook(platform), m_twitter(platform) {}

    // Throws std::runtime_error when either cannot listen.
    void start() {
        m_facebook.start();
        m_twitter.start();
    }
    void stop() {
        m_facebook.stop();
        m_twitter.stop();
    }

    CFacebookService& facebook() { return m_facebook; }
    const CFacebookService& facebook() const { return m_facebook; }
    CTwitterService& twitter() { return m_twitter; }
    const CTwitterService& twitter() const { return m_twitter; }

    // What a client needs to reach them, one service a line:
    //   facebook https://127.0.0.1:PORT app-id ID
    //   twitter https://127.0.0.1:PORT consumer-key KEY consumer-secret SECRET
    std::string addressLines() const {
        return "facebook " + m_facebook.baseUrl() + " app-id " + m_facebook.appId() + "\ntwitter " +
               m_twitter.baseUrl() + " consumer-key " + m_twitter.consumerKey() + " consumer-secret " +
               m_twitter.consumerSecret() + "\n";
    }

private:
    CFacebookService m_facebook;
    CTwitterService m_twitter;
};

} // namespace TestPlatform
