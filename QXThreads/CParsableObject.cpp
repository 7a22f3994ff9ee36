/*
 * Defines the out-of-line destructor of the printable value-object base.
 */
#include "QXThreads/CParsableObject.h"

namespace QX_Common {

CParsableObject::~CParsableObject() = default;

} // namespace QX_Common
