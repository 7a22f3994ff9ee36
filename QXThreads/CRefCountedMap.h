#pragma once

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

#include "QXThreads/CRefCountedObject.h"
#include "QXThreads/CRefCountedObjectComparator.h"
#include "QXThreads/RefCountedContainerSupport.h"

// An ordered map from keys to shared objects that is itself a shared object. It holds one
// reference on every stored non-null value and, when the keys point at shared objects, one
// on every key too (such keys must not be null and are ordered by the objects' lessThan),
// so that whatever the map lists stays alive. The standard map operations that could store
// or overwrite an entry behind the map's back are not available.
template <class K, class V, class C = QX_RefCountedContainer::DefaultComparator<K>>
class CRefCountedMap : public CRefCountedObject, public std::map<K, V, C> {
    static_assert(std::is_pointer_v<V>, "values are pointers to shared objects");
    using Base = std::map<K, V, C>;

public:
    using typename Base::const_iterator;
    using typename Base::iterator;
    using typename Base::size_type;
    using typename Base::value_type;

    CRefCountedMap() = default;
    CRefCountedMap(const CRefCountedMap&) = delete;
    CRefCountedMap& operator=(const CRefCountedMap&) = delete;
    ~CRefCountedMap() override { clear(); }

    // Stores the entry when its key is absent and retains what it stored; a present key
    // leaves the map and every count unchanged.
    std::pair<iterator, bool> insert(const value_type& entry) {
        QX_RefCountedContainer::checkEntry<Base>(entry);
        std::pair<iterator, bool> result = Base::insert(entry);
        if (result.second) {
            QX_RefCountedContainer::retainEntry<Base>(entry);
        }
        return result;
    }

    // The number of entries removed (0 or 1).
    size_type erase(const K& key) {
        iterator position = Base::find(key);
        if (position == Base::end()) {
            return 0;
        }
        erase(position);
        return 1;
    }

    // The entry leaves the map before its references are dropped.
    iterator erase(const_iterator position) {
        return QX_RefCountedContainer::eraseEntry<Base>(*this, position);
    }
    iterator erase(iterator position) { return erase(const_iterator(position)); }

    void clear() { QX_RefCountedContainer::clearEntries<Base>(*this); }

    // One line per entry in key order: tab, "[", key, "]=", the value's text, "@", its address.
    std::string toString() const override {
        std::ostringstream text;
        for (const value_type& entry : *this) {
            text << "\t[";
            QX_RefCountedContainer::writeKey(text, entry.first);
            text << "]=";
            QX_RefCountedContainer::writeValue(text, entry.second);
            text << "\n";
        }
        return text.str();
    }

    // These would store or replace entries without the map's references.
    V& operator[](const K&) = delete;
    template <class... A> void emplace(A&&...) = delete;
    template <class... A> void emplace_hint(A&&...) = delete;
    template <class... A> void try_emplace(A&&...) = delete;
    template <class... A> void insert_or_assign(A&&...) = delete;
    template <class... A> void extract(A&&...) = delete;
    template <class... A> void merge(A&&...) = delete;
    template <class... A> void swap(A&&...) = delete;
};
