/*
 * Defines the printable base's destructor and streams any printable object through its toString
 * text.
 */
#include "QXThreads/CPrintable.h"

CPrintable::~CPrintable() = default;

std::ostream& operator<<(std::ostream& stream, const CPrintable& printable) {
    return stream << printable.toString();
}
