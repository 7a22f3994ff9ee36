#pragma once

#include "QXThreads/CQXObject.h"

#include <string>

namespace QX_Common {

// A value object with a printed form (time stamps, named enumerations).
class CParsableObject : public CQXObject {
public:
    ~CParsableObject() override;
    virtual std::string toString() const = 0;
};

} // namespace QX_Common
