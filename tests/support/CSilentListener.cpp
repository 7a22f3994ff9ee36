#include "tests/support/CSilentListener.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/socket.h>

namespace TestSupport {

CSilentListener::CSilentListener() {
    if (::listen(m_bound.descriptor(), 16) != 0) {
        throw std::runtime_error(std::string("Unable to listen on a silent port: ") + std::strerror(errno));
    }
}

} // namespace TestSupport
