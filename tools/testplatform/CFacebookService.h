#pragma once

#include "tools/testplatform/CPlatformWebService.h"
#include "tools/testplatform/http/CHttpMessage.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace TestPlatform {

class CTestPlatform;

// The platform's loopback Facebook: the login dialog, the Graph and REST answers and the
// app-request and wall dialogs that the app's Facebook client uses, on one HTTPS server of the
// platform. Its test users are named on the login page: the name of a platform account signs
// in that account's Facebook identity (linked to the account when the account is linked to
// Facebook), any other name a Facebook user without an account. Each test user keeps one access
// token for the platform's life, which the platform's account book knows as a Facebook identity,
// so that registration, linking and friend matching on the control server accept it. Tokens
// are never logged.
//
// Paths: the dialogs under "/www" ("/www/dialog/oauth", "/www/dialog/apprequests", ...), the
// Graph under "/graph" ("/graph/me", "/graph/me/permissions", "/graph/me/friends"), the REST
// methods under "/rest" ("/rest/method/auth.revokeAuthorization").
class CFacebookService : public CPlatformWebService {
public:
    static constexpr const char* defaultAppId = "201407150042";
    // The longest test user name the login page takes.
    static constexpr std::size_t maximumNameLength = 64;
    // The longest message a dialog records.
    static constexpr std::size_t maximumMessageLength = 1000;

    // A dialog the user sent: app requests ("apprequests") or a wall post ("stream.publish").
    struct CDialogPost {
        std::string user;
        std::string action;
        std::string message;
    };

    // The platform must outlive the service, and the service must stop before the platform.
    explicit CFacebookService(CTestPlatform& platform, std::string appId = defaultAppId);
    ~CFacebookService() override;
    CFacebookService(const CFacebookService&) = delete;
    CFacebookService& operator=(const CFacebookService&) = delete;

    const std::string& appId() const { return m_appId; }
    std::string graphBase() const { return baseUrl() + "/graph"; }
    std::string restBase() const { return baseUrl() + "/rest"; }
    std::string dialogBase() const { return baseUrl() + "/www"; }

    CHttpAnswer answer(const CHttpRequest& request) override;
    // The access token of the test user, signing the user in when not yet done (for tests).
    std::string signIn(const std::string& name, const std::string& scope);
    std::vector<CDialogPost> dialogPosts() const;

private:
    struct CTestUser {
        std::string name;
        std::string id;
        std::string displayName;
        std::string token;
        std::set<std::string> permissions;
    };

    CHttpAnswer loginPage(const std::map<std::string, std::string>& parameters, const std::string& problem);
    CHttpAnswer login(const std::map<std::string, std::string>& parameters);
    CHttpAnswer graph(const std::string& path, const std::map<std::string, std::string>& parameters);
    CHttpAnswer rest(const std::string& method, const std::map<std::string, std::string>& parameters);
    CHttpAnswer dialog(const std::string& action, bool send, const std::map<std::string, std::string>& parameters);
    // The test user of the token, copied; false when the token is not one of ours.
    bool userOfToken(const std::string& token, CTestUser& user) const;

    std::string m_appId;
    mutable std::mutex m_mutex;
    // By name, and the names by token.
    std::map<std::string, CTestUser> m_users;
    std::map<std::string, std::string> m_tokens;
    std::vector<CDialogPost> m_dialogPosts;
    uint64_t m_nextId = 100001;
};

} // namespace TestPlatform
