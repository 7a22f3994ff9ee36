#pragma once

// Shared pieces of the reference-counted containers: which keys are themselves held,
// retaining and releasing through possibly-const pointers, the always-on precondition
// check, and how keys and values appear in printed dumps.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <type_traits>

#include "QXThreads/CPrintable.h"
#include "QXThreads/CRefCountedObject.h"
#include "QXThreads/CRefCountedObjectComparator.h"

namespace QX_RefCountedContainer {

// Whether K points at a shared object. The key's class must be complete: deciding this
// wrongly would silently leave the keys of a map unheld.
template <class K>
inline constexpr bool pointsAtSharedObject =
    std::is_pointer_v<K>&& std::is_base_of_v<CRefCountedObject, std::remove_cv_t<std::remove_pointer_t<K>>>;

// Maps keyed by shared objects order them by the objects' lessThan and hold their keys like
// their values; other maps order by the standard less-than and hold only their values.
template <class K>
using DefaultComparator =
    std::conditional_t<pointsAtSharedObject<K>, CRefCountedObjectComparator, std::less<K>>;

template <class C> inline constexpr bool holdsKeys = std::is_same_v<C, CRefCountedObjectComparator>;

// For printed dumps only: keys that point at a complete shared object print its text; any
// other pointer, opaque handles to incomplete types among them, prints as an address.
template <class K, class = void> struct CPrintsObjectText : std::false_type {};
template <class K>
struct CPrintsObjectText<K, std::enable_if_t<std::is_pointer_v<K> && (sizeof(std::remove_pointer_t<K>) > 0)>>
    : std::bool_constant<std::is_base_of_v<CRefCountedObject, std::remove_cv_t<std::remove_pointer_t<K>>>> {};

template <class P> void retain(P pointer) {
    if (pointer != nullptr) {
        const_cast<std::remove_cv_t<std::remove_pointer_t<P>>*>(pointer)->refRetain();
    }
}

template <class P> void release(P pointer) {
    if (pointer != nullptr) {
        const_cast<std::remove_cv_t<std::remove_pointer_t<P>>*>(pointer)->refRelease();
    }
}

// Holding a null key is a programming error; no input reaches it, so it stops the process
// whatever the build type.
[[noreturn]] inline void failAssertion(const char* function, const char* condition) {
    std::fprintf(stderr, "%s: Assertion `%s' failed.\n", function, condition);
    std::fflush(stderr);
    std::abort();
}

// Keys print as the standard stream prints their type, except that shared objects and
// printable values print their own text.
template <class K> void writeKey(std::ostream& stream, const K& key) {
    if constexpr (CPrintsObjectText<K>::value) {
        if (key == nullptr) {
            stream << "NULL";
        } else {
            stream << key->toString();
        }
    } else {
        stream << key;
    }
}

template <class V> void writeValue(std::ostream& stream, V value) {
    if (value == nullptr) {
        stream << "NULL";
    } else {
        stream << value->toString();
    }
    stream << "@" << static_cast<const void*>(value);
}

} // namespace QX_RefCountedContainer
