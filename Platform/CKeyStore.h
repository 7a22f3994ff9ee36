#pragma once

#include "Platform/SecureBytes.h"

#include <cstdint>
#include <string>

namespace Platform {

// The per-user store of secret items that takes the place of the phone's keychain. An item is
// found by its class, its key type and its application tag (exact bytes, a trailing NUL
// included when the caller gives one). Every item is one file in a folder that only the user
// may enter (0700); files are 0600 and appear only complete (written to a temporary file,
// flushed, then renamed into place). File names are digests of the item's identity, so no
// tag, whatever its bytes, can name a path outside the folder. Nothing here logs.
//
// Every operation answers a SecurityStatus (0 on success, StatusItemNotFound when nothing
// matches).
class CKeyStore {
public:
    static constexpr std::uint32_t ItemClassKey = 1;
    // A password item; such items have no key type (0).
    static constexpr std::uint32_t ItemClassGenericPassword = 2;
    static constexpr std::int32_t KeyTypeRSA = 1;

    struct CItem {
        std::uint32_t itemClass = 0;
        std::int32_t keyType = 0;
        Bytes tag;
        Bytes value;

        CItem() = default;
        CItem(const CItem&) = default;
        CItem& operator=(const CItem&) = default;
        ~CItem() { cleanse(value); }
    };

    // The user's folder: $ZELK_HOME, else $XDG_DATA_HOME/zelk (an absolute XDG_DATA_HOME only),
    // else ~/.local/share/zelk (the home folder from $HOME, else from the user database).
    static int userFolder(std::string& folder);

    // A store in the given folder; nothing is created until the first item is added.
    explicit CKeyStore(std::string folder);

    const std::string& getFolder() const { return folder; }

    // Adds the item; StatusDuplicateItem when one with the same class, key type and tag exists.
    int add(const CItem& item);
    // Replaces the value of the item with the same class, key type and tag in one step (the
    // old item stays whole until the new one is complete); StatusItemNotFound when none exists.
    int update(const CItem& item);
    // The value of the item with this class, key type and tag.
    int find(std::uint32_t itemClass, std::int32_t keyType, const Bytes& tag, Bytes& value) const;
    // Some item of this class and key type whose value is exactly these bytes.
    int findByValue(std::uint32_t itemClass, std::int32_t keyType, const Bytes& value, CItem& item) const;
    // The item a persistent reference names.
    int findByPersistentReference(const Bytes& reference, CItem& item) const;
    // Removes the item with this class, key type and tag, a damaged one included; anything
    // at its path that is not a regular file stays (StatusDamagedItem).
    int remove(std::uint32_t itemClass, std::int32_t keyType, const Bytes& tag);

    // A short, stable reference to the item with this identity, valid while it is stored.
    static Bytes persistentReference(std::uint32_t itemClass, std::int32_t keyType, const Bytes& tag);
    // The file that holds (or would hold) the item, for callers that check the files.
    std::string itemPath(std::uint32_t itemClass, std::int32_t keyType, const Bytes& tag) const;

private:
    int prepareFolder() const;
    int writeItem(const CItem& item, bool replace);
    int readItem(const std::string& path, CItem& item) const;
    std::string pathForReference(const std::string& reference) const;

    std::string folder;
};

} // namespace Platform
