#pragma once

#include <ostream>
#include <string>

// Anything with a printed form for logs and exception texts.
class CPrintable {
public:
    virtual ~CPrintable();
    virtual std::string toString() const = 0;
};

// Writes the printed form, with nothing before or after it.
std::ostream& operator<<(std::ostream& stream, const CPrintable& printable);
