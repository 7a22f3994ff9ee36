#pragma once

#include "QXThreads/CSynchronizedContainer.h"

#include <iterator>
#include <map>
#include <utility>
#include <vector>

// A sorted hand-over from producer threads to a consumer, which always takes the value with
// the smallest key. Pops block while the map is empty. A fill threshold with a callback works
// as in CSynchronizedQueue: while a callback is set, inserts call it (outside the lock)
// instead of waking the consumer. Values are plain values; the map never deletes them: their
// owner empties the map before destroying it.
template <typename K, typename V>
class CSynchronizedMap : public CSynchronizedContainer<CSynchronizedMap<K, V>, std::map<K, V>> {
public:
    CSynchronizedMap() = default;

    // A value already stored under an equal key is replaced (and not deleted): the replaced
    // value is returned, so that an owner of the values can delete it; a value-initialised V
    // (null for pointers) when the key was free. Taken in the same lock as the store, so a
    // consumer popping at the same moment never gets the returned value too.
    V insert(const K& key, const V& value) {
        V replaced = V();
        this->add([&](std::map<K, V>& items) {
            auto [position, inserted] = items.try_emplace(key, value);
            if (!inserted) {
                replaced = position->second;
                position->second = value;
            }
        });
        return replaced;
    }

    // As insert, but keeps every key within `span` above the smallest key held: a key further
    // above is refused, and a key below the smallest moves the span down, so that the values
    // whose keys then lie beyond it leave the map. Returns every value the map let go of (the
    // refused one, a replaced one, those beyond the span), for their owner to delete; nothing
    // is allocated when there are none.
    std::vector<V> insertWithinSpan(const K& key, const V& value, const K& span) {
        std::vector<V> released;
        this->add([&](std::map<K, V>& items) {
            if (!items.empty()) {
                const K smallest = items.begin()->first;
                if (key > smallest && key - smallest > span) {
                    released.push_back(value);
                    return;
                }
                // Everything beyond the span above the new key goes, largest first.
                while (key < smallest && !items.empty() && std::prev(items.end())->first - key > span) {
                    released.push_back(std::prev(items.end())->second);
                    items.erase(std::prev(items.end()));
                }
            }
            auto [position, inserted] = items.try_emplace(key, value);
            if (!inserted) {
                released.push_back(position->second);
                position->second = value;
            }
        });
        return released;
    }

    // Takes the value with the smallest key, waiting while the map is empty; throws
    // QX_Thread::CThreadTerminatingException once the map has been terminated.
    V pop() {
        return this->remove([](std::map<K, V>& items) {
            auto first = items.begin();
            V value = first->second;
            items.erase(first);
            return value;
        });
    }

    // Lets the map be used again after a terminate (its owner drains what is left with
    // pop); the values still held stay.
    void clearTerminated() { this->clearTerminatedFlag(); }

    // The number of values and the value with the smallest key (left in place), read in one
    // lock; a value-initialised V (null for pointers) when the map is empty.
    std::pair<unsigned, V> sizeAndFront() {
        return this->inspect([](std::map<K, V>& items) {
            return std::make_pair(static_cast<unsigned>(items.size()), items.empty() ? V() : items.begin()->second);
        });
    }

    // The value with the smallest key, left in place; a value-initialised V (null for
    // pointers) when the map is empty.
    V front() {
        return this->inspect(
            [](std::map<K, V>& items) { return items.empty() ? V() : items.begin()->second; });
    }
};
