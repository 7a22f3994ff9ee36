#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace TestPlatform {

// One HTTP/1.1 request as a loopback server received it: its method, target (path and query),
// path, query, headers (names in lower case) and body.
struct CHttpRequest {
    std::string method;
    std::string target;
    std::string path;
    std::string query;
    std::map<std::string, std::string> headers;
    std::string body;

    // The query's parameters, percent-decoded; a name given twice keeps its last value.
    std::map<std::string, std::string> parameters() const;
};

// The answer to one request. The connection closes after it.
struct CHttpAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    // Sends no Content-Length: the body ends where the connection closes.
    bool withoutLength = false;
};

// What a request may hold: a head larger than this, or a body announced larger, is refused.
constexpr std::size_t maximumHttpHeadBytes = 64 * 1024;
constexpr std::size_t maximumHttpBodyBytes = 1024 * 1024;

// Reads one request through `read`, which returns up to the number of bytes asked for and an
// empty string when the peer went away or nothing came in time. Nothing when no whole request
// arrived, or when its head or announced body is too large or malformed.
std::optional<CHttpRequest> readHttpRequest(const std::function<std::string(std::size_t)>& read);

// The answer as it goes on the wire, with "Connection: close" and no caching.
std::string formatHttpAnswer(const CHttpAnswer& answer);

// Decodes "%XX" escapes and "+" (a blank in a query); a malformed escape stays as it is.
std::string percentDecode(const std::string& text);
// The text escaped for HTML, and as a JSON string with its quotes.
std::string htmlEscaped(const std::string& text);
std::string jsonString(const std::string& text);

} // namespace TestPlatform
