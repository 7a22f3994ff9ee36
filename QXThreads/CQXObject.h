#pragma once

namespace QX_Common {

// Root of the foundation's value objects.
class CQXObject {
public:
    virtual ~CQXObject();
};

} // namespace QX_Common
