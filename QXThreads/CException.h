#pragma once

#include "QXThreads/CPinBoarded.h"
#include "QXThreads/CRefCountedObject.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace QX_Common {

// The one way failures travel in the core. An exception carries up to 25 messages: its own
// first, then those of the exception that caused it. Thrown by value, caught by reference;
// its pin board lets the RPC layer attach named objects to it.
class CException : public CRefCountedObject, public CPinBoarded {
public:
    static constexpr int maximumMessages = 25;

    CException();
    explicit CException(const std::string& description);
    CException(const std::string& description, const CException& cause);
    // Copies the messages; the copy has no pin board of its own yet.
    CException(const CException& other);
    CException& operator=(const CException& other);
    ~CException() override;

    std::string getMessage() const;
    void setMessage(const std::string& message);
    std::string toString() const override;
    virtual std::string getName() const;
    // Each message in use, in order, each followed by a newline and a flush.
    void printMessages(std::ostream& stream) const;

protected:
    // The name bound while this base is constructed ("Exception"), ": " and the
    // description ("No description" when empty).
    std::string formatMessage(const std::string& description) const;
    // Own message first, then as many of the cause's messages as fit.
    void chainCause(const std::string& message, const CException& cause);

private:
    std::string messages[maximumMessages];
    std::int32_t messageCount;
};

} // namespace QX_Common
