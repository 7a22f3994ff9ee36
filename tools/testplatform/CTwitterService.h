#pragma once

#include "tools/testplatform/CPlatformWebService.h"
#include "tools/testplatform/http/CHttpMessage.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace TestPlatform {

class CTestPlatform;

// The platform's loopback Twitter: an xAuth access token for the user name and password of a
// platform account, status updates and follows with a token it handed out, every request
// checked for the app's OAuth 1.0 HMAC-SHA1 signature (401 otherwise). Each post and follow is
// recorded and logged by the platform.
class CTwitterService : public CPlatformWebService {
public:
    // The app's consumer key (22 letters and digits) and secret (41) that the service accepts.
    static constexpr const char* defaultConsumerKey = "ZelkTestPlatform000022";
    static constexpr const char* defaultConsumerSecret = "ZelkTestPlatformConsumerSecret00000000041";
    static constexpr const char* accessTokenPath = "/oauth/access_token";
    static constexpr const char* updatePath = "/1.1/statuses/update.json";
    static constexpr const char* followPath = "/1.1/friendships/create.json";
    // The longest status the service takes, in characters.
    static constexpr std::size_t maximumStatusCharacters = 140;

    struct CPost {
        std::string user;
        std::string text;
    };

    // The platform must outlive the service, and the service must stop before the platform.
    explicit CTwitterService(CTestPlatform& platform, std::string consumerKey = defaultConsumerKey,
                             std::string consumerSecret = defaultConsumerSecret);
    ~CTwitterService() override;
    CTwitterService(const CTwitterService&) = delete;
    CTwitterService& operator=(const CTwitterService&) = delete;

    const std::string& consumerKey() const { return m_consumerKey; }
    const std::string& consumerSecret() const { return m_consumerSecret; }

    CHttpAnswer answer(const CHttpRequest& request) override;
    std::vector<CPost> posts() const;
    // Who followed whom: (user, followed account).
    std::vector<std::pair<std::string, std::string>> follows() const;
    // Requests refused for their signature.
    int badSignatures() const;

private:
    std::string m_consumerKey;
    std::string m_consumerSecret;
    mutable std::mutex m_mutex;
    // Token -> (user name, token secret).
    std::map<std::string, std::pair<std::string, std::string>> m_tokens;
    std::vector<CPost> m_posts;
    std::vector<std::pair<std::string, std::string>> m_follows;
    int m_badSignatures = 0;
};

} // namespace TestPlatform
