#include "tools/testplatform/COAuthSignature.h"

#include "tools/testplatform/http/CHttpMessage.h"

#include <algorithm>
#include <cctype>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace TestPlatform {

std::string COAuthSignature::encode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char letter : text) {
        if (std::isalnum(letter) || letter == '-' || letter == '.' || letter == '_' || letter == '~') {
            out += static_cast<char>(letter);
        } else {
            out += '%';
            out += hex[letter >> 4];
            out += hex[letter & 15];
        }
    }
    return out;
}

COAuthSignature::CPairs COAuthSignature::formParameters(const std::string& body) {
    CPairs pairs;
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find('&', start);
        end = end == std::string::npos ? body.size() : end;
        const std::string item = body.substr(start, end - start);
        const std::size_t equals = item.find('=');
        if (!item.empty()) {
            pairs.emplace_back(percentDecode(item.substr(0, equals)),
                               equals == std::string::npos ? std::string() : percentDecode(item.substr(equals + 1)));
        }
        start = end + 1;
    }
    return pairs;
}

COAuthSignature::CPairs COAuthSignature::authorizationParameters(const std::string& header) {
    CPairs pairs;
    if (header.rfind("OAuth ", 0) != 0) {
        return pairs;
    }
    std::size_t at = 6;
    while (at < header.size()) {
        const std::size_t equals = header.find("=\"", at);
        const std::size_t close = equals == std::string::npos ? std::string::npos : header.find('"', equals + 2);
        if (close == std::string::npos) {
            break;
        }
        std::string name = header.substr(at, equals - at);
        name.erase(0, std::min(name.size(), name.find_first_not_of(", ")));
        pairs.emplace_back(percentDecode(name), percentDecode(header.substr(equals + 2, close - equals - 2)));
        at = close + 1;
    }
    return pairs;
}

std::string COAuthSignature::value(const CPairs& pairs, const std::string& name) {
    for (const auto& [key, found] : pairs) {
        if (key == name) {
            return found;
        }
    }
    return std::string();
}

std::string COAuthSignature::sign(const std::string& method, const std::string& baseUrl, const CPairs& parameters,
                                  const std::string& consumerSecret, const std::string& tokenSecret) {
    CPairs encoded;
    for (const auto& [name, found] : parameters) {
        if (name != "oauth_signature") {
            encoded.emplace_back(encode(name), encode(found));
        }
    }
    std::sort(encoded.begin(), encoded.end());
    std::string normalised;
    for (const auto& [name, found] : encoded) {
        normalised += (normalised.empty() ? "" : "&") + name + "=" + found;
    }
    const std::string base = method + "&" + encode(baseUrl) + "&" + encode(normalised);
    const std::string key = encode(consumerSecret) + "&" + encode(tokenSecret);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(base.data()),
         base.size(), digest, &length);
    unsigned char text[64];
    const int size = EVP_EncodeBlock(text, digest, static_cast<int>(length));
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

bool COAuthSignature::verify(const std::string& method, const std::string& baseUrl, const CPairs& header,
                             const CPairs& body, const std::string& consumerSecret, const std::string& tokenSecret) {
    if (value(header, "oauth_signature_method") != "HMAC-SHA1") {
        return false;
    }
    CPairs all = header;
    all.insert(all.end(), body.begin(), body.end());
    const std::string expected = sign(method, baseUrl, all, consumerSecret, tokenSecret);
    const std::string given = value(header, "oauth_signature");
    return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

} // namespace TestPlatform
