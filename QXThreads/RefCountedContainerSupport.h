#pragma once

// Shared pieces of the reference-counted containers: which keys are themselves held,
// retaining and releasing through possibly-const pointers, the always-on precondition
// check, how the maps store and drop their entries, and how keys and values appear in
// printed dumps.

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

// The entries of the reference-counted maps, on the standard map underneath (Map is
// std::map or std::multimap). An entry holds its value and, when the map's comparator says
// so, its key.
template <class Map> inline constexpr bool entriesHoldKeys = holdsKeys<typename Map::key_compare>;

// Called before an entry is stored: a held key must not be null.
template <class Map> void checkEntry(const typename Map::value_type& entry) {
    if constexpr (entriesHoldKeys<Map>) {
        if (entry.first == nullptr) {
            failAssertion("insert", "__x.first != NULL");
        }
    }
}

template <class Map> void retainEntry(const typename Map::value_type& entry) {
    if constexpr (entriesHoldKeys<Map>) {
        retain(entry.first);
    }
    retain(entry.second);
}

template <class Map> void releaseEntry(const typename Map::key_type& key, typename Map::mapped_type value) {
    release(value);
    if constexpr (entriesHoldKeys<Map>) {
        release(key);
    }
}

// The entry leaves the map before its references are dropped, so that a destructor that runs
// on the release finds the map consistent.
template <class Map> typename Map::iterator eraseEntry(Map& map, typename Map::const_iterator position) {
    const typename Map::key_type key = position->first;
    const typename Map::mapped_type value = position->second;
    typename Map::iterator next = map.erase(position);
    releaseEntry<Map>(key, value);
    return next;
}

// Likewise every entry leaves before any reference is dropped.
template <class Map> void clearEntries(Map& map) {
    Map entries;
    entries.swap(map);
    for (const typename Map::value_type& entry : entries) {
        releaseEntry<Map>(entry.first, entry.second);
    }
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
