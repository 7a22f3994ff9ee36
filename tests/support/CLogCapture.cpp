#include "tests/support/CLogCapture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace TestSupport {

CLogCapture::CLogCapture(int descriptor) : descriptor(descriptor) {
    std::fflush(stdout);
    std::fflush(stderr);
    char path[] = "/tmp/zelk-log-XXXXXX";
    file = ::mkstemp(path);
    name = path;
    saved = ::dup(descriptor);
    ::dup2(file, descriptor);
}

CLogCapture::~CLogCapture() {
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved, descriptor);
    ::close(saved);
    ::close(file);
    ::unlink(name.c_str());
}

std::string CLogCapture::text() const {
    std::fflush(stdout);
    std::fflush(stderr);
    std::ifstream in(name);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> CLogCapture::lines() const {
    std::istringstream in(text());
    std::vector<std::string> found;
    for (std::string line; std::getline(in, line);) {
        found.push_back(line);
    }
    return found;
}

bool CLogCapture::waitFor(const std::string& fragment, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (text().find(fragment) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace TestSupport
