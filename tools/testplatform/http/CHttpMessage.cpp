#include "tools/testplatform/http/CHttpMessage.h"

#include <cctype>
#include <cstdio>

namespace TestPlatform {

namespace {

const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

int hexValue(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    return -1;
}

} // namespace

std::map<std::string, std::string> CHttpRequest::parameters() const {
    std::map<std::string, std::string> result;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) {
            end = query.size();
        }
        const std::string pair = query.substr(start, end - start);
        if (!pair.empty()) {
            const std::size_t equals = pair.find('=');
            result[percentDecode(pair.substr(0, equals))] =
                equals == std::string::npos ? std::string() : percentDecode(pair.substr(equals + 1));
        }
        start = end + 1;
    }
    return result;
}

std::optional<CHttpRequest> readHttpRequest(const std::function<std::string(std::size_t)>& read) {
    // Byte by byte, so that nothing of the body is taken with the head.
    std::string head;
    while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
        if (head.size() >= maximumHttpHeadBytes) {
            return std::nullopt;
        }
        const std::string byte = read(1);
        if (byte.empty()) {
            return std::nullopt;
        }
        head += byte;
    }
    const std::string line = head.substr(0, head.find("\r\n"));
    const std::size_t firstBlank = line.find(' ');
    const std::size_t lastBlank = line.rfind(' ');
    if (firstBlank == std::string::npos || lastBlank == firstBlank) {
        return std::nullopt;
    }
    CHttpRequest request;
    request.method = line.substr(0, firstBlank);
    request.target = line.substr(firstBlank + 1, lastBlank - firstBlank - 1);
    const std::size_t question = request.target.find('?');
    request.path = request.target.substr(0, question);
    request.query = question == std::string::npos ? std::string() : request.target.substr(question + 1);
    for (std::size_t start = head.find("\r\n") + 2, end;
         (end = head.find("\r\n", start)) != std::string::npos && end > start; start = end + 2) {
        const std::string field = head.substr(start, end - start);
        const std::size_t colon = field.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string name = field.substr(0, colon);
        for (char& letter : name) {
            letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
        }
        const std::size_t valueStart = field.find_first_not_of(' ', colon + 1);
        request.headers[name] = valueStart == std::string::npos ? std::string() : field.substr(valueStart);
    }
    if (const auto length = request.headers.find("content-length"); length != request.headers.end()) {
        const std::string& text = length->second;
        if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
        const std::size_t wanted = std::stoul(text);
        if (wanted > maximumHttpBodyBytes) {
            return std::nullopt;
        }
        while (request.body.size() < wanted) {
            const std::string part = read(wanted - request.body.size());
            if (part.empty()) {
                return std::nullopt;
            }
            request.body += part;
        }
    }
    return request;
}

std::string formatHttpAnswer(const CHttpAnswer& answer) {
    return "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonPhrase(answer.status) +
           "\r\nContent-Type: " + answer.contentType +
           (answer.withoutLength ? std::string() : "\r\nContent-Length: " + std::to_string(answer.body.size())) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + answer.body;
}

std::string percentDecode(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char letter = text[index];
        if (letter == '+') {
            result += ' ';
        } else if (letter == '%' && index + 2 < text.size() && hexValue(text[index + 1]) >= 0 &&
                   hexValue(text[index + 2]) >= 0) {
            result += static_cast<char>(hexValue(text[index + 1]) * 16 + hexValue(text[index + 2]));
            index += 2;
        } else {
            result += letter;
        }
    }
    return result;
}

std::string htmlEscaped(const std::string& text) {
    std::string result;
    for (const char letter : text) {
        switch (letter) {
        case '&':
            result += "&amp;";
            break;
        case '<':
            result += "&lt;";
            break;
        case '>':
            result += "&gt;";
            break;
        case '"':
            result += "&quot;";
            break;
        case '\'':
            result += "&#39;";
            break;
        default:
            result += letter;
        }
    }
    return result;
}

std::string jsonString(const std::string& text) {
    std::string result = "\"";
    for (const char letter : text) {
        const auto byte = static_cast<unsigned char>(letter);
        if (letter == '"' || letter == '\\') {
            result += '\\';
            result += letter;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", byte);
            result += escaped;
        } else {
            result += letter;
        }
    }
    return result + "\"";
}

} // namespace TestPlatform
