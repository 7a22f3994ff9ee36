#include "tools/testplatform/CFacebookService.h"

#include "tools/testplatform/CAccountBook.h"
#include "tools/testplatform/COAuthSignature.h"
#include "tools/testplatform/CSocialServer.h"
#include "tools/testplatform/CTestPlatform.h"

#include <openssl/rand.h>
#include <stdexcept>

namespace TestPlatform {

namespace {

using CParameters = std::map<std::string, std::string>;

const std::string dialogSuccess = "fbconnect://success";
const std::string dialogCancel = "fbconnect://cancel";

std::string parameter(const CParameters& parameters, const std::string& name) {
    const auto found = parameters.find(name);
    return found == parameters.end() ? std::string() : found->second;
}

std::string randomHex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes));
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : raw) {
        text += hex[byte >> 4];
        text += hex[byte & 15];
    }
    return text;
}

// Visible ASCII without blanks, as the account file's user names.
bool isTestUserName(const std::string& name) {
    if (name.empty() || name.size() > CFacebookService::maximumNameLength) {
        return false;
    }
    for (const char letter : name) {
        if (letter <= ' ' || letter > '~') {
            return false;
        }
    }
    return true;
}

CHttpAnswer page(int status, const std::string& title, const std::string& content) {
    return CHttpAnswer{status,
                       "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width\"><title>" +
                           htmlEscaped(title) +
                           "</title><style>"
                           "body{font-family:sans-serif;margin:0;background:#e9ebee;color:#1d2129}"
                           "header{background:#3b5998;color:#fff;font-weight:bold;padding:8px 12px;font-size:15px}"
                           "main{padding:8px 12px;font-size:15px;line-height:1.4}.hint{font-size:13px;color:#4b4f56}"
                           "input[type=text]{font-size:16px;padding:6px;width:90%;margin:8px 0}"
                           "button,.button{font-size:16px;padding:8px 16px;background:#4267b2;color:#fff;border:0;"
                           "border-radius:4px;text-decoration:none;display:inline-block;margin:8px 8px 0 0}"
                           ".problem{color:#a00000;font-weight:bold}.message{background:#fff;padding:8px;"
                           "border:1px solid #ccd0d5;white-space:pre-wrap;word-wrap:break-word}"
                           "</style></head><body><header>Facebook on the test platform</header><main>" +
                           content + "</main></body></html>",
                       "text/html; charset=utf-8"};
}

// A page that goes on to the address at once (a script), with a link for a page without scripts.
CHttpAnswer goingOn(const std::string& target, const std::string& text) {
    return page(200, text,
                "<p>" + htmlEscaped(text) + "</p><p><a id=\"continue\" class=\"button\" href=\"" + htmlEscaped(target) +
                    "\">Continue</a></p><script>window.location.replace(" + jsonString(target) + ");</script>");
}

CHttpAnswer graphError(int status, const std::string& message) {
    return CHttpAnswer{status,
                       "{\"error\":{\"message\":" + jsonString(message) + ",\"type\":\"OAuthException\",\"code\":190}}",
                       "application/json"};
}

} // namespace

CFacebookService::CFacebookService(CTestPlatform& platform, std::string appId)
    : CPlatformWebService(platform, "Facebook"), m_appId(std::move(appId)) {}

CFacebookService::~CFacebookService() { stop(); }

CHttpAnswer CFacebookService::answer(const CHttpRequest& request) {
    if (request.method != "GET" && request.method != "POST") {
        return CHttpAnswer{405, "", "text/plain"};
    }
    // A POST's form body holds what a GET's query does.
    CHttpRequest form = request;
    if (request.method == "POST") {
        form.query = request.body;
    }
    const CParameters parameters = form.parameters();
    const std::string& path = request.path;
    if (path == "/www/dialog/oauth") {
        return loginPage(parameters, std::string());
    }
    if (path == "/www/dialog/oauth/login") {
        return login(parameters);
    }
    const std::string dialogs = "/www/dialog/";
    if (path.rfind(dialogs, 0) == 0) {
        std::string action = path.substr(dialogs.size());
        const std::string sendSuffix = "/send";
        const bool send = action.size() > sendSuffix.size() &&
                          action.compare(action.size() - sendSuffix.size(), sendSuffix.size(), sendSuffix) == 0;
        if (send) {
            action.resize(action.size() - sendSuffix.size());
        }
        return dialog(action, send, parameters);
    }
    if (path.rfind("/graph/", 0) == 0) {
        return graph(path.substr(7), parameters);
    }
    if (path.rfind("/rest/method/", 0) == 0) {
        return rest(path.substr(13), parameters);
    }
    return CHttpAnswer{404, "", "text/plain"};
}

// ---- Login -----------------------------------------------------------------------------------------

CHttpAnswer CFacebookService::loginPage(const CParameters& parameters, const std::string& problem) {
    const std::string redirect = parameter(parameters, "redirect_uri");
    // Only the app's own login redirect: the page never sends a token anywhere else.
    if (parameter(parameters, "client_id") != m_appId || redirect != "fb" + m_appId + "://authorize") {
        return page(400, "Unknown application",
                    "<p class=\"problem\">This application is not known to the test platform's Facebook.</p>");
    }
    std::vector<std::string> accounts;
    m_platform.withAccounts([&accounts](CAccountBook& book, CSocialServer&) {
        for (const CAccount* account : book.accounts()) {
            if (accounts.size() < 20) {
                accounts.push_back(account->username);
            }
        }
    });
    std::string known;
    for (const std::string& name : accounts) {
        known += (known.empty() ? "" : ", ") + htmlEscaped(name);
    }
    const std::string scope = parameter(parameters, "scope");
    return page(problem.empty() ? 200 : 400, "Log in",
                (problem.empty() ? std::string() : "<p class=\"problem\">" + htmlEscaped(problem) + "</p>") +
                    "<form id=\"login\" method=\"get\" action=\"/www/dialog/oauth/login\">"
                    "<input type=\"hidden\" name=\"client_id\" value=\"" +
                    htmlEscaped(m_appId) + "\"><input type=\"hidden\" name=\"redirect_uri\" value=\"" +
                    htmlEscaped(redirect) + "\"><input type=\"hidden\" name=\"scope\" value=\"" + htmlEscaped(scope) +
                    "\"><label for=\"user\">Log in as the test user</label><br>"
                    "<input type=\"text\" id=\"user\" name=\"user\" autocomplete=\"off\" autofocus maxlength=\"" +
                    std::to_string(maximumNameLength) +
                    "\"><br><button type=\"submit\" id=\"submit\">Log in</button></form>"
                    "<p class=\"hint\">The name of one of the platform's accounts signs in that account's Facebook "
                    "identity; any other name a Facebook user without an account.</p>" +
                    (known.empty() ? std::string() : "<p class=\"hint\">Accounts: " + known + "</p>"));
}

CHttpAnswer CFacebookService::login(const CParameters& parameters) {
    const std::string redirect = parameter(parameters, "redirect_uri");
    if (parameter(parameters, "client_id") != m_appId || redirect != "fb" + m_appId + "://authorize") {
        return loginPage(parameters, std::string());
    }
    const std::string name = parameter(parameters, "user");
    if (!isTestUserName(name)) {
        return loginPage(parameters, "A test user's name is 1 to " + std::to_string(maximumNameLength) +
                                         " visible characters without blanks.");
    }
    const std::string token = signIn(name, parameter(parameters, "scope"));
    // No expiry: the session lasts, as with the "offline_access" permission.
    return goingOn(redirect + "#access_token=" + COAuthSignature::encode(token) + "&expires_in=0", "Logged in as " + name + ".");
}

std::string CFacebookService::signIn(const std::string& name, const std::string& scope) {
    std::string token;
    bool made = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_users.find(name);
        if (found == m_users.end()) {
            CTestUser user;
            user.name = name;
            user.displayName = name;
            user.id = std::to_string(m_nextId++);
            user.token = "EAAT" + randomHex(24);
            found = m_users.emplace(name, user).first;
            m_tokens[user.token] = name;
            made = true;
        }
        for (std::size_t start = 0; start < scope.size();) {
            std::size_t end = scope.find(',', start);
            end = end == std::string::npos ? scope.size() : end;
            if (end > start) {
                found->second.permissions.insert(scope.substr(start, end - start));
            }
            start = end + 1;
        }
        token = found->second.token;
    }
    if (made) {
        // The account book learns the identity; the account's Facebook name is the user's name.
        std::string displayName;
        m_platform.withAccounts([&](CAccountBook& book, CSocialServer& social) {
            const CAccount* account = book.account(name);
            if (account != nullptr && social.isFacebookLinked(name)) {
                book.linkFacebook(name, token);
            } else {
                book.addFacebookIdentity(token);
            }
            if (account != nullptr && !account->facebookName.empty()) {
                displayName = account->facebookName;
            }
        });
        if (!displayName.empty()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_users[name].displayName = displayName;
        }
    }
    m_platform.log().log(CPlatformLog::Info, "Facebook: the test user " + name + " logged in");
    return token;
}

bool CFacebookService::userOfToken(const std::string& token, CTestUser& user) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto name = m_tokens.find(token);
    if (token.empty() || name == m_tokens.end()) {
        return false;
    }
    user = m_users.at(name->second);
    return true;
}

// ---- Graph and REST --------------------------------------------------------------------------------

CHttpAnswer CFacebookService::graph(const std::string& path, const CParameters& parameters) {
    CTestUser user;
    if (!userOfToken(parameter(parameters, "access_token"), user)) {
        return graphError(400, "Invalid OAuth access token.");
    }
    if (path == "me") {
        return CHttpAnswer{200, "{\"id\":" + jsonString(user.id) + ",\"name\":" + jsonString(user.displayName) + "}"};
    }
    if (path == "me/permissions") {
        std::string granted;
        for (const std::string& permission : user.permissions) {
            granted += "," + jsonString(permission) + ":1";
        }
        return CHttpAnswer{200, user.permissions.empty() ? std::string("{\"data\":[]}")
                                                         : "{\"data\":[{\"installed\":1" + granted + "}]}"};
    }
    if (path == "me/friends") {
        // As the control server matches friends through Facebook: every other account with a
        // Facebook name.
        std::string friends;
        m_platform.withAccounts([&](CAccountBook& book, CSocialServer&) {
            for (const CAccount* account : book.accounts()) {
                if (account->username != user.name && !account->facebookName.empty()) {
                    friends += std::string(friends.empty() ? "" : ",") + "{\"id\":" +
                               jsonString(std::to_string(account->gandryId)) +
                               ",\"name\":" + jsonString(account->facebookName) + "}";
                }
            }
        });
        return CHttpAnswer{200, "{\"data\":[" + friends + "]}"};
    }
    return graphError(404, "Unknown path components: /" + path);
}

CHttpAnswer CFacebookService::rest(const std::string& method, const CParameters& parameters) {
    CTestUser user;
    if (!userOfToken(parameter(parameters, "access_token"), user)) {
        return CHttpAnswer{200, "{\"error_code\":190,\"error_msg\":\"Invalid OAuth 2.0 Access Token\"}"};
    }
    if (method == "auth.revokeAuthorization") {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_users[user.name].permissions.clear();
        }
        m_platform.log().log(CPlatformLog::Info, "Facebook: the test user " + user.name + " revoked the app");
        return CHttpAnswer{200, "true"};
    }
    return CHttpAnswer{200, "{\"error_code\":3,\"error_msg\":\"Unknown method\"}"};
}

// ---- Dialogs ---------------------------------------------------------------------------------------

CHttpAnswer CFacebookService::dialog(const std::string& action, bool send, const CParameters& parameters) {
    const bool requests = action == "apprequests";
    if (!requests && action != "stream.publish" && action != "feed") {
        return CHttpAnswer{404, "", "text/plain"};
    }
    if (parameter(parameters, "redirect_uri") != dialogSuccess) {
        return page(400, "Unknown address", "<p class=\"problem\">The dialog returns only to the app.</p>");
    }
    CTestUser user;
    if (!userOfToken(parameter(parameters, "access_token"), user)) {
        return page(401, "Not logged in", "<p class=\"problem\">Log in to Facebook first.</p>");
    }
    std::string message = parameter(parameters, "message");
    if (message.size() > maximumMessageLength) {
        message.resize(maximumMessageLength);
    }
    const std::string title = requests ? "Send app requests" : "Post to your wall";
    if (!send) {
        std::string query;
        for (const auto& [name, value] : parameters) {
            query += (query.empty() ? "?" : "&") + COAuthSignature::encode(name) + "=" + COAuthSignature::encode(value);
        }
        return page(200, title,
                    "<p>" + htmlEscaped(user.displayName) +
                        (requests ? ", send your friends this request:" : ", post this on your wall:") +
                        "</p><p class=\"message\">" + htmlEscaped(message) + "</p><a id=\"send\" class=\"button\" href=\"" +
                        htmlEscaped("/www/dialog/" + action + "/send" + query) + "\">" +
                        (requests ? "Send" : "Post") + "</a><a id=\"cancel\" class=\"button\" href=\"" + dialogCancel +
                        "\">Cancel</a>");
    }
    std::size_t number = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dialogPosts.push_back(CDialogPost{user.name, action, message});
        number = m_dialogPosts.size();
    }
    m_platform.log().log(CPlatformLog::Info, "Facebook: the test user " + user.name +
                                                 (requests ? " sent app requests: " : " posted on the wall: ") +
                                                 jsonString(message));
    return goingOn(dialogSuccess + "?request=" + std::to_string(number), requests ? "Requests sent." : "Posted.");
}

std::vector<CFacebookService::CDialogPost> CFacebookService::dialogPosts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dialogPosts;
}

} // namespace TestPlatform
