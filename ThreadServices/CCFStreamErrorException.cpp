#include "ThreadServices/CCFStreamErrorException.h"

#include <cstring>

CCFStreamErrorException::CCFStreamErrorException(const std::string& description,
                                                 const Platform::CStreamError& error)
    : QX_Common::CException(description), domain(error.domain), errorCode(error.code) {
    switch (error.domain) {
    case Platform::CStreamError::EDomain::Posix:
        setMessage(description + ": " + std::strerror(error.code));
        break;
    case Platform::CStreamError::EDomain::Tls:
        setMessage(description + ": " +
                   (error.description.empty() ? std::string("Unknown") : error.description));
        break;
    default:
        setMessage(description + ": Unknown");
        break;
    }
}

std::string CCFStreamErrorException::getName() const {
    return "CFStreamErrorException";
}
