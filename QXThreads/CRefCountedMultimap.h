#pragma once

#include <functional>
#include <map>
#include <type_traits>

#include "QXThreads/CRefCountedObject.h"
#include "QXThreads/CRefCountedObjectComparator.h"
#include "QXThreads/RefCountedContainerSupport.h"

// An ordered map with repeated keys (kept in insertion order among equal keys) from keys to
// shared objects, itself a shared object. Like CRefCountedMap it holds one reference per
// stored non-null value and, for keys that point at shared objects (never null), one per key.
template <class K, class V, class C = QX_RefCountedContainer::DefaultComparator<K>>
class CRefCountedMultimap : public std::multimap<K, V, C>, public CRefCountedObject {
    static_assert(std::is_pointer_v<V>, "values are pointers to shared objects");
    using Base = std::multimap<K, V, C>;

public:
    using typename Base::const_iterator;
    using typename Base::iterator;
    using typename Base::value_type;

    CRefCountedMultimap() = default;
    CRefCountedMultimap(const CRefCountedMultimap&) = delete;
    CRefCountedMultimap& operator=(const CRefCountedMultimap&) = delete;
    ~CRefCountedMultimap() override { clear(); }

    // Adds the entry after any entries with an equal key and retains what it stored.
    iterator insert(const value_type& entry) {
        QX_RefCountedContainer::checkEntry<Base>(entry);
        iterator position = Base::insert(entry);
        QX_RefCountedContainer::retainEntry<Base>(entry);
        return position;
    }

    // The entry leaves the map before its references are dropped.
    iterator erase(const_iterator position) {
        return QX_RefCountedContainer::eraseEntry<Base>(*this, position);
    }
    iterator erase(iterator position) { return erase(const_iterator(position)); }

    void clear() { QX_RefCountedContainer::clearEntries<Base>(*this); }

    // These would store or drop entries without the map's references.
    template <class... A> void emplace(A&&...) = delete;
    template <class... A> void emplace_hint(A&&...) = delete;
    template <class... A> void extract(A&&...) = delete;
    template <class... A> void merge(A&&...) = delete;
    template <class... A> void swap(A&&...) = delete;
};
