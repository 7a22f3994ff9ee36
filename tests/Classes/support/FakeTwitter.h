#pragma once

#include "Classes/Services/Settings.h"

#include "tests/support/CFakeWebApi.h"
#include "tools/testplatform/COAuthSignature.h"
#include "tools/testplatform/CTwitterService.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// A loopback HTTPS stand-in for the Twitter service: the xAuth access token for a known user
// name and password, status updates and follows with a token it handed out. Every request must
// carry a valid OAuth 1.0 HMAC-SHA1 signature, which the fake checks as the platform's Twitter
// does; a request that fails the check is answered 401 and counted. It stays beside the platform's
// Twitter for the failures a test scripts. Points the
// settings store's Twitter addresses, consumer key and secret and CA file at itself.
class FakeTwitter {
public:
    static constexpr const char* consumerKey = "fakeConsumerKey0123456";
    static constexpr const char* consumerSecret = "fakeConsumerSecret0123456789012345678901234";
    // The service's own paths, as the platform's Twitter serves them.
    static constexpr const char* accessTokenPath = TestPlatform::CTwitterService::accessTokenPath;
    static constexpr const char* updatePath = TestPlatform::CTwitterService::updatePath;
    static constexpr const char* followPath = TestPlatform::CTwitterService::followPath;

    FakeTwitter() {
        for (const char* path : {accessTokenPath, updatePath, followPath}) {
            fake.handle(path, [this](const TestSupport::CFakeWebApi::CRequest& request) { return answer(request); });
        }
        Settings& settings = Settings::sharedSettings();
        settings.setTwitterAccessTokenURL(QString::fromStdString(fake.baseUrl(accessTokenPath)));
        settings.setTwitterStatusUpdateURL(QString::fromStdString(fake.baseUrl(updatePath)));
        settings.setTwitterFollowURL(QString::fromStdString(fake.baseUrl(followPath)));
        settings.setTwitterConsumerKey(QString::fromLatin1(consumerKey));
        settings.setTwitterConsumerSecret(QString::fromLatin1(consumerSecret));
        settings.setWebAPICAFile(QString::fromStdString(fake.caFile()));
    }

    void addAccount(const std::string& username, const std::string& password) {
        std::lock_guard<std::mutex> lock(mutex);
        passwords[username] = password;
    }
    // The next request to the path is answered with this status and body, whatever it holds.
    void failNext(const std::string& path, int status, const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex);
        failures[path] = {status, body};
    }

    std::vector<std::string> statuses() const {
        std::lock_guard<std::mutex> lock(mutex);
        return posted;
    }
    std::vector<std::string> follows() const {
        std::lock_guard<std::mutex> lock(mutex);
        return followed;
    }
    int badSignatures() const {
        std::lock_guard<std::mutex> lock(mutex);
        return refused;
    }
    size_t requestCount() const { return fake.requestCount(); }
    std::vector<TestSupport::CFakeWebApi::CRequest> requests() const { return fake.requests(); }

    // RFC 3986 encoding as OAuth signs, and the decoded pairs of a form body.
    static std::string encode(const std::string& text) { return TestPlatform::COAuthSignature::encode(text); }
    static std::vector<std::pair<std::string, std::string>> form(const std::string& body) {
        return TestPlatform::COAuthSignature::formParameters(body);
    }

private:
    using Answer = TestSupport::CFakeWebApi::CAnswer;

    static std::string value(const std::vector<std::pair<std::string, std::string>>& pairs, const std::string& name) {
        return TestPlatform::COAuthSignature::value(pairs, name);
    }

    bool signatureValid(const TestSupport::CFakeWebApi::CRequest& request, std::string& token) {
        auto header = request.headers.find("authorization");
        if (header == request.headers.end()) {
            return false;
        }
        const auto oauth = TestPlatform::COAuthSignature::authorizationParameters(header->second);
        if (value(oauth, "oauth_consumer_key") != consumerKey) {
            return false;
        }
        token = value(oauth, "oauth_token");
        std::string tokenSecret;
        if (!token.empty()) {
            auto issued = tokens.find(token);
            if (issued == tokens.end()) {
                return false;
            }
            tokenSecret = issued->second.second;
        }
        return TestPlatform::COAuthSignature::verify(request.method, fake.baseUrl(request.path), oauth,
                                                     form(request.body), consumerSecret, tokenSecret);
    }

    Answer answer(const TestSupport::CFakeWebApi::CRequest& request) {
        std::lock_guard<std::mutex> lock(mutex);
        if (auto failure = failures.find(request.path); failure != failures.end()) {
            Answer scripted{failure->second.first, failure->second.second, "application/json"};
            failures.erase(failure);
            return scripted;
        }
        std::string token;
        if (request.method != "POST" || !signatureValid(request, token)) {
            ++refused;
            return Answer{401, "{\"error\":\"Could not authenticate you.\"}", "application/json"};
        }
        const auto parameters = form(request.body);
        if (request.path == accessTokenPath) {
            const auto known = passwords.find(value(parameters, "x_auth_username"));
            if (value(parameters, "x_auth_mode") != "client_auth" || known == passwords.end() ||
                known->second != value(parameters, "x_auth_password")) {
                return Answer{401, "{\"error\":\"Invalid user name or password\"}", "application/json"};
            }
            const std::string issued = "token" + std::to_string(tokens.size() + 1);
            tokens[issued] = {known->first, "secret/" + issued + "&+"};
            return Answer{200, "oauth_token=" + encode(issued) + "&oauth_token_secret=" + encode(tokens[issued].second) +
                                   "&screen_name=" + encode(known->first),
                          "text/plain"};
        }
        if (token.empty()) {
            return Answer{401, "{\"error\":\"No access token\"}", "application/json"};
        }
        if (request.path == updatePath) {
            posted.push_back(value(parameters, "status"));
        } else {
            followed.push_back(value(parameters, "screen_name"));
        }
        return Answer{200, "{\"id\":1}", "application/json"};
    }

    mutable std::mutex mutex;
    std::map<std::string, std::string> passwords;
    // token -> (user name, token secret)
    std::map<std::string, std::pair<std::string, std::string>> tokens;
    std::map<std::string, std::pair<int, std::string>> failures;
    std::vector<std::string> posted;
    std::vector<std::string> followed;
    int refused = 0;
    // Last: it goes first, so no answer runs on the members after them.
    TestSupport::CFakeWebApi fake;
};
