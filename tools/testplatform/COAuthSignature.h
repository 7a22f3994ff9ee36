#pragma once

#include <string>
#include <utility>
#include <vector>

namespace TestPlatform {

// The server side of OAuth 1.0 HMAC-SHA1 signatures (RFC 5849), as the loopback Twitter service
// checks them: the parameters of an Authorization header and of a form body, and whether a
// request's signature is the one its consumer and token secrets give.
class COAuthSignature {
public:
    using CPairs = std::vector<std::pair<std::string, std::string>>;

    // RFC 3986 percent-encoding, as OAuth signs (every byte but letters, digits and "-._~").
    static std::string encode(const std::string& text);
    // The name=value pairs of a form body or a query, decoded, in their order.
    static CPairs formParameters(const std::string& body);
    // The parameters of an "OAuth ..." Authorization header, decoded; empty for any other header.
    static CPairs authorizationParameters(const std::string& header);
    // The value of the first pair with the name; empty when there is none.
    static std::string value(const CPairs& pairs, const std::string& name);

    // The base64 HMAC-SHA1 signature of a request: its method, its address without the query
    // (scheme and host in lower case, no default port) and every parameter but the signature.
    static std::string sign(const std::string& method, const std::string& baseUrl, const CPairs& parameters,
                            const std::string& consumerSecret, const std::string& tokenSecret);
    // Whether the header's signature is that of the request with the body's form parameters
    // (compared in constant time). The header must name HMAC-SHA1.
    static bool verify(const std::string& method, const std::string& baseUrl, const CPairs& header,
                       const CPairs& body, const std::string& consumerSecret, const std::string& tokenSecret);
};

} // namespace TestPlatform
