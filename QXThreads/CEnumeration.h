#pragma once

#include <string>

#include "QXThreads/CParsableObject.h"

namespace QX_Common {

// One row of an enumeration's name table.
template <class E> struct CEnumerationName {
    E value;
    const char* name;
};

// An enumeration value that prints as its name. The names type N supplies the fixed table
// `N::names` of (value, name) rows; a value without a row prints "undefined", so values
// that come from peers or from newer code still print.
template <class E, class N> class CEnumeration : public CParsableObject {
public:
    CEnumeration(E value) : value(value) {}

    // The name of the first row whose value matches, "undefined" when none does.
    static std::string getName(E value) {
        for (const CEnumerationName<E>& entry : N::names) {
            if (entry.value == value) {
                return entry.name;
            }
        }
        return "undefined";
    }

    E getValue() const { return value; }

    std::string toString() const override { return getName(value); }

private:
    E value;
};

} // namespace QX_Common
