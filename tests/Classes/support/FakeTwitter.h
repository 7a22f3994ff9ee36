#pragma once

#include "Classes/Services/Settings.h"

#include "tests/support/CFakeWebApi.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// A loopback HTTPS stand-in for the Twitter service: the xAuth access token for a known user
// name and password, status updates and follows with a token it handed out. Every request must
// carry a valid OAuth 1.0 HMAC-SHA1 signature, which the fake checks with its own encoding and
// OpenSSL's HMAC; a request that fails the check is answered 401 and counted. Points the
// settings store's Twitter addresses, consumer key and secret and CA file at itself.
class FakeTwitter {
public:
    static constexpr const char* consumerKey = "fakeConsumerKey0123456";
    static constexpr const char* consumerSecret = "fakeConsumerSecret0123456789012345678901234";
    static constexpr const char* accessTokenPath = "/oauth/access_token";
    static constexpr const char* updatePath = "/1.1/statuses/update.json";
    static constexpr const char* followPath = "/1.1/friendships/create.json";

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

    // RFC 3986 encoding as OAuth signs.
    static std::string encode(const std::string& text) {
        static const char* hex = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : text) {
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
                out += static_cast<char>(c);
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    }
    static std::string decode(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i] == '+' ? ' ' : text[i];
            }
        }
        return out;
    }
    static std::vector<std::pair<std::string, std::string>> form(const std::string& body) {
        std::vector<std::pair<std::string, std::string>> pairs;
        size_t start = 0;
        while (start < body.size()) {
            size_t end = body.find('&', start);
            end = end == std::string::npos ? body.size() : end;
            const std::string item = body.substr(start, end - start);
            const size_t equals = item.find('=');
            pairs.emplace_back(decode(item.substr(0, equals)),
                               equals == std::string::npos ? std::string() : decode(item.substr(equals + 1)));
            start = end + 1;
        }
        return pairs;
    }

private:
    using Answer = TestSupport::CFakeWebApi::CAnswer;

    static std::string value(const std::vector<std::pair<std::string, std::string>>& pairs, const std::string& name) {
        for (const auto& [key, found] : pairs) {
            if (key == name) {
                return found;
            }
        }
        return std::string();
    }

    // The OAuth parameters of the Authorization header, decoded.
    static std::vector<std::pair<std::string, std::string>> oauthParameters(const std::string& header) {
        std::vector<std::pair<std::string, std::string>> pairs;
        if (header.rfind("OAuth ", 0) != 0) {
            return pairs;
        }
        size_t at = 6;
        while (at < header.size()) {
            const size_t equals = header.find("=\"", at);
            const size_t close = header.find('"', equals + 2);
            if (equals == std::string::npos || close == std::string::npos) {
                break;
            }
            std::string name = header.substr(at, equals - at);
            name.erase(0, name.find_first_not_of(", "));
            pairs.emplace_back(decode(name), decode(header.substr(equals + 2, close - equals - 2)));
            at = close + 1;
        }
        return pairs;
    }

    bool signatureValid(const TestSupport::CFakeWebApi::CRequest& request, std::string& token) {
        auto header = request.headers.find("authorization");
        if (header == request.headers.end()) {
            return false;
        }
        const auto oauth = oauthParameters(header->second);
        std::vector<std::pair<std::string, std::string>> all;
        std::string signature;
        for (const auto& [name, found] : oauth) {
            if (name == "oauth_signature") {
                signature = found;
            } else {
                all.emplace_back(encode(name), encode(found));
            }
        }
        if (value(oauth, "oauth_consumer_key") != consumerKey || value(oauth, "oauth_signature_method") != "HMAC-SHA1") {
            return false;
        }
        for (const auto& [name, found] : form(request.body)) {
            all.emplace_back(encode(name), encode(found));
        }
        std::sort(all.begin(), all.end());
        std::string normalised;
        for (const auto& [name, found] : all) {
            normalised += (normalised.empty() ? "" : "&") + name + "=" + found;
        }
        const std::string base = request.method + "&" + encode(fake.baseUrl(request.path)) + "&" + encode(normalised);
        token = value(oauth, "oauth_token");
        std::string tokenSecret;
        if (!token.empty()) {
            auto issued = tokens.find(token);
            if (issued == tokens.end()) {
                return false;
            }
            tokenSecret = issued->second.second;
        }
        const std::string key = encode(consumerSecret) + "&" + encode(tokenSecret);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(base.data()),
             base.size(), digest, &length);
        unsigned char encoded[64];
        const int size = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
        return signature == std::string(reinterpret_cast<const char*>(encoded), static_cast<size_t>(size));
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
