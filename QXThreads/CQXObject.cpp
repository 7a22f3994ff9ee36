/*
 * Defines the out-of-line virtual destructor of the foundation's value-object root.
 */
#include "QXThreads/CQXObject.h"

namespace QX_Common {

CQXObject::~CQXObject() = default;

} // namespace QX_Common
