#include "tools/testplatform/CTwitterService.h"

#include "tools/testplatform/CAccountBook.h"
#include "tools/testplatform/COAuthSignature.h"
#include "tools/testplatform/CTestPlatform.h"

#include <algorithm>
#include <cctype>
#include <openssl/rand.h>
#include <stdexcept>

namespace TestPlatform {

namespace {

using CPairs = COAuthSignature::CPairs;

CHttpAnswer refusal(int status, const std::string& error) {
    return CHttpAnswer{status, "{\"error\":" + jsonString(error) + "}", "application/json"};
}

std::string randomText(std::size_t bytes) {
    std::string raw(bytes, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes));
    static const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string text;
    for (const unsigned char byte : raw) {
        text += letters[byte % 62];
    }
    return text;
}

// Characters of UTF-8 text (bytes that do not continue a character).
std::size_t characters(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char letter) {
        return (static_cast<unsigned char>(letter) & 0xC0) != 0x80;
    }));
}

// The address the client signed: the Host it named (lower case, no default port) and the path.
std::string signedAddress(const CHttpRequest& request, const std::string& fallback) {
    const auto host = request.headers.find("host");
    if (host == request.headers.end() || host->second.empty()) {
        return fallback + request.path;
    }
    std::string name = host->second;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char letter) { return static_cast<char>(std::tolower(letter)); });
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ":443") == 0) {
        name.resize(name.size() - 4);
    }
    return "https://" + name + request.path;
}

} // namespace

CTwitterService::CTwitterService(CTestPlatform& platform, std::string consumerKey, std::string consumerSecret)
    : CPlatformWebService(platform, "Twitter"), m_consumerKey(std::move(consumerKey)), m_consumerSecret(std::move(consumerSecret)) {}

CTwitterService::~CTwitterService() { stop(); }

CHttpAnswer CTwitterService::answer(const CHttpRequest& request) {
    if (request.path != accessTokenPath && request.path != updatePath && request.path != followPath) {
        return CHttpAnswer{404, "", "text/plain"};
    }
    const auto header = request.headers.find("authorization");
    const CPairs oauth = COAuthSignature::authorizationParameters(header == request.headers.end() ? std::string()
                                                                                                   : header->second);
    const CPairs body = COAuthSignature::formParameters(request.body);
    const std::string token = COAuthSignature::value(oauth, "oauth_token");
    std::string user;
    std::string tokenSecret;
    bool signedRight = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto issued = m_tokens.find(token);
        if (token.empty() || issued != m_tokens.end()) {
            if (issued != m_tokens.end()) {
                user = issued->second.first;
                tokenSecret = issued->second.second;
            }
            signedRight = request.method == "POST" &&
                          COAuthSignature::value(oauth, "oauth_consumer_key") == m_consumerKey &&
                          COAuthSignature::verify("POST", signedAddress(request, baseUrl()), oauth, body,
                                                  m_consumerSecret, tokenSecret);
        }
        if (!signedRight) {
            ++m_badSignatures;
        }
    }
    if (!signedRight) {
        return refusal(401, "Could not authenticate you.");
    }

    if (request.path == accessTokenPath) {
        const std::string name = COAuthSignature::value(body, "x_auth_username");
        const std::string password = COAuthSignature::value(body, "x_auth_password");
        bool known = false;
        if (COAuthSignature::value(body, "x_auth_mode") == "client_auth") {
            m_platform.withAccounts([&](CAccountBook& book, CSocialServer&) {
                const CAccount* account = book.account(name);
                known = account != nullptr && book.passwordMatches(*account, password);
            });
        }
        if (!known) {
            return refusal(401, "Invalid user name or password");
        }
        const std::string issued = randomText(20);
        const std::string secret = randomText(40);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_tokens[issued] = {name, secret};
        }
        m_platform.log().log(CPlatformLog::Info, "Twitter: " + name + " signed in");
        return CHttpAnswer{200,
                           "oauth_token=" + COAuthSignature::encode(issued) +
                               "&oauth_token_secret=" + COAuthSignature::encode(secret) +
                               "&screen_name=" + COAuthSignature::encode(name),
                           "text/plain"};
    }
    if (user.empty()) {
        return refusal(401, "No access token");
    }
    if (request.path == updatePath) {
        const std::string status = COAuthSignature::value(body, "status");
        if (status.empty()) {
            return refusal(403, "Missing required parameter: status.");
        }
        if (characters(status) > maximumStatusCharacters) {
            return refusal(403, "Status is over 140 characters.");
        }
        std::size_t id = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_posts.push_back(CPost{user, status});
            id = m_posts.size();
        }
        m_platform.log().log(CPlatformLog::Info, "Twitter: " + user + " posted " + jsonString(status));
        return CHttpAnswer{200, "{\"id\":" + std::to_string(id) + ",\"text\":" + jsonString(status) + "}"};
    }
    const std::string followed = COAuthSignature::value(body, "screen_name");
    if (followed.empty() || followed.size() > 64) {
        return refusal(403, "Missing or bad parameter: screen_name.");
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_follows.emplace_back(user, followed);
    }
    m_platform.log().log(CPlatformLog::Info, "Twitter: " + user + " follows " + jsonString(followed));
    return CHttpAnswer{200, "{\"screen_name\":" + jsonString(followed) + "}"};
}

std::vector<CTwitterService::CPost> CTwitterService::posts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_posts;
}

std::vector<std::pair<std::string, std::string>> CTwitterService::follows() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_follows;
}

int CTwitterService::badSignatures() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_badSignatures;
}

} // namespace TestPlatform
