#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace TestSupport {

// Standard output, where the process log goes (or another descriptor, such as standard error),
// redirected to a temporary file for the test to read while it lives; the old descriptor comes
// back when it goes.
class CLogCapture {
public:
    explicit CLogCapture(int descriptor = 1);
    ~CLogCapture();
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    std::string text() const;
    std::vector<std::string> lines() const;
    // Log lines are written by other threads; this waits for one holding the fragment.
    bool waitFor(const std::string& fragment,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

private:
    int descriptor;
    int file;
    int saved;
    std::string name;
};

} // namespace TestSupport
