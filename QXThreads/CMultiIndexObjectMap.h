#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "QXThreads/CArgumentException.h"
#include "QXThreads/CMultiIndexObjectMapBase.h"
#include "QXThreads/CNotFoundException.h"
#include "QXThreads/CRefCountedMap.h"
#include "QXThreads/CRefCountedObject.h"
#include "QXThreads/RefCountedContainerSupport.h"
#include "QXThreads/_CMultiIndexObjectMapDummy4_.h"

// One set of shared objects reachable under up to four keys of different types (a
// connection by its id and by each of its streams). Each index is a CRefCountedMap from its
// key, which a member function of T computes, to the object; the map holds one reference per
// index an object is entered in. Indices not in use take _CMultiIndexObjectMapDummy4_ as key
// type and tag; the indices in use are the leading ones. An index may exclude one key value:
// objects with that key are not entered in it.
template <class T, class K1, class Tag1, class K2 = _CMultiIndexObjectMapDummy4_,
          class Tag2 = _CMultiIndexObjectMapDummy4_, class K3 = _CMultiIndexObjectMapDummy4_,
          class Tag3 = _CMultiIndexObjectMapDummy4_, class K4 = _CMultiIndexObjectMapDummy4_,
          class Tag4 = _CMultiIndexObjectMapDummy4_>
class CMultiIndexObjectMap : public CMultiIndexObjectMapBase {
    static_assert(std::is_base_of_v<CRefCountedObject, T>, "objects are shared objects");

    using Keys = std::tuple<K1, K2, K3, K4>;
    using Tags = std::tuple<Tag1, Tag2, Tag3, Tag4>;

    template <std::size_t I> using KeyAt = std::tuple_element_t<I, Keys>;

    // The first index whose tag is Tag.
    template <class Tag> static constexpr std::size_t indexOf() {
        if constexpr (std::is_same_v<Tag, Tag1>) {
            return 0;
        } else if constexpr (std::is_same_v<Tag, Tag2>) {
            return 1;
        } else if constexpr (std::is_same_v<Tag, Tag3>) {
            return 2;
        } else {
            static_assert(std::is_same_v<Tag, Tag4>, "no index has this tag");
            return 3;
        }
    }

    static constexpr int countLeadingIndices() {
        constexpr bool inUse[] = {!std::is_same_v<K1, _CMultiIndexObjectMapDummy4_>,
                                  !std::is_same_v<K2, _CMultiIndexObjectMapDummy4_>,
                                  !std::is_same_v<K3, _CMultiIndexObjectMapDummy4_>,
                                  !std::is_same_v<K4, _CMultiIndexObjectMapDummy4_>};
        int count = 0;
        while (count < 4 && inUse[count]) {
            ++count;
        }
        return count;
    }

public:
    template <class K> using KeyGetter = K (T::*)() const;
    template <class Tag> using KeyOf = KeyAt<indexOf<Tag>()>;

    // The number of leading indices in use.
    static constexpr int indexCount = countLeadingIndices();

    CMultiIndexObjectMap(const std::string& name, KeyGetter<K1> getter1, KeyGetter<K2> getter2 = nullptr,
                         KeyGetter<K3> getter3 = nullptr, KeyGetter<K4> getter4 = nullptr)
        : name(name) {
        std::get<0>(indices).getter = getter1;
        std::get<1>(indices).getter = getter2;
        std::get<2>(indices).getter = getter3;
        std::get<3>(indices).getter = getter4;
    }
    CMultiIndexObjectMap(const CMultiIndexObjectMap&) = delete;
    CMultiIndexObjectMap& operator=(const CMultiIndexObjectMap&) = delete;
    virtual ~CMultiIndexObjectMap() { clear(); }

    // Enters the object in every index in use whose excluded key it does not have, retaining
    // it once per index. Throws QX_Common::CArgumentException, changing nothing, when an
    // index already holds an object under the object's key ("oldObject1" .. "oldObject4") or
    // when no index would take it ("object").
    virtual void add(T* object) {
        std::tuple<std::optional<K1>, std::optional<K2>, std::optional<K3>, std::optional<K4>> keys;
        bool anyIndexUsed = false;
        forEachIndexInUse([&](auto position) {
            constexpr std::size_t I = decltype(position)::value;
            auto& index = std::get<I>(indices);
            KeyAt<I> key = (object->*index.getter)();
            if (index.excludedKey.has_value() && equivalent(key, *index.excludedKey)) {
                return;
            }
            auto found = index.objects.find(key);
            if (found != index.objects.end() && found->second != nullptr) {
                throw QX_Common::CArgumentException("Old object " + name + " is not NULL",
                                                    "oldObject" + std::to_string(I + 1));
            }
            std::get<I>(keys).emplace(std::move(key));
            anyIndexUsed = true;
        });
        if (!anyIndexUsed) {
            throw QX_Common::CArgumentException("Adding object " + name + " with no indices", "object");
        }
        forEachIndexInUse([&](auto position) {
            constexpr std::size_t I = decltype(position)::value;
            if (std::get<I>(keys).has_value()) {
                std::get<I>(indices).objects.insert({*std::get<I>(keys), object});
            }
        });
    }

    // The object under the key in the index that the tag names, lent without a new
    // reference. Throws CNotFoundException when the index holds nothing under the key.
    template <class Tag> T* get(Tag, const KeyOf<Tag>& key) const {
        const auto& objects = std::get<indexOf<Tag>()>(indices).objects;
        auto found = objects.find(key);
        if (found == objects.end()) {
            std::ostringstream text;
            text << "Object " << name << " key ";
            QX_RefCountedContainer::writeKey(text, key);
            text << " not found";
            throw CNotFoundException(text.str());
        }
        return found->second;
    }

    // Erases the object's key from every index in use, releasing whichever object the entry
    // holds; absent keys are ignored. All keys are computed first: the last release may
    // delete the object.
    void remove(T* object) {
        std::tuple<std::optional<K1>, std::optional<K2>, std::optional<K3>, std::optional<K4>> keys;
        forEachIndexInUse([&](auto position) {
            constexpr std::size_t I = decltype(position)::value;
            std::get<I>(keys).emplace((object->*std::get<I>(indices).getter)());
        });
        forEachIndexInUse([&](auto position) {
            constexpr std::size_t I = decltype(position)::value;
            std::get<I>(indices).objects.erase(*std::get<I>(keys));
        });
    }

    void clear() {
        std::get<0>(indices).objects.clear();
        std::get<1>(indices).objects.clear();
        std::get<2>(indices).objects.clear();
        std::get<3>(indices).objects.clear();
    }

    // From now on objects whose key in the tag's index equals key are not entered in it.
    template <class Tag> void setExcludedKey(Tag, const KeyOf<Tag>& key) {
        std::get<indexOf<Tag>()>(indices).excludedKey = key;
    }

private:
    template <class K> struct Index {
        CRefCountedMap<K, T*, std::less<K>> objects;
        KeyGetter<K> getter = nullptr;
        // Set when the index excludes a key.
        std::optional<K> excludedKey;
    };

    template <class K> static bool equivalent(const K& left, const K& right) {
        return !std::less<K>()(left, right) && !std::less<K>()(right, left);
    }

    template <class F> static void forEachIndexInUse(F&& visit) {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (([&] {
                 if constexpr (int(I) < indexCount) {
                     visit(std::integral_constant<std::size_t, I>());
                 }
             }()),
             ...);
        }
        (std::make_index_sequence<4>());
    }

    std::string name;
    std::tuple<Index<K1>, Index<K2>, Index<K3>, Index<K4>> indices;
};
