/*
 * Keeps each secret item as one file in a private folder, named by the lowercase hex of the
 * 32-byte sha256Digest of its class, key type and tag. encodeItem and decodeItem define the file
 * layout: a four-byte magic, class and key type as big-endian 32-bit numbers, then tag and value,
 * each behind a 32-bit length. writeItem prepares the folder, checks what sits at the item's path,
 * writes and flushes a 0600 temporary file, renames it into place and flushes the folder. Reads go
 * through readItem, and find, update and remove recheck the decoded identity against the one asked
 * for.
 */
#include "Platform/CKeyStore.h"

#include "Platform/Digests.h"
#include "Platform/SecurityStatus.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Platform {

namespace {

// Every item file starts with these four bytes; decodeItem refuses anything else.
const char itemMagic[4] = {'Z', 'K', 'S', '1'};
const char itemSuffix[] = ".item";
// Two lowercase hex digits for each of the 32 digest bytes persistentReference produces.
constexpr std::size_t referenceLength = 64;
// Items are keys and passwords; anything larger is not one of ours.
constexpr off_t maximumItemFile = 1 << 20;

// Big-endian: 0x01020304 appends the bytes 01 02 03 04.
void putUInt32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

bool getUInt32(const Bytes& in, std::size_t& offset, std::uint32_t& value) {
    // Compares the remaining bytes instead of computing offset + 4, so the test cannot wrap;
    // offset never passes size because it only advances over checked bytes.
    if (in.size() - offset < 4) {
        return false;
    }
    value = (std::uint32_t(in[offset]) << 24) | (std::uint32_t(in[offset + 1]) << 16) |
            (std::uint32_t(in[offset + 2]) << 8) | std::uint32_t(in[offset + 3]);
    offset += 4;
    return true;
}

bool getBytes(const Bytes& in, std::size_t& offset, Bytes& out) {
    std::uint32_t length = 0;
    // A length larger than what remains fails before any copy, so a corrupt length such as
    // 0xFFFFFFFF reads nothing.
    if (!getUInt32(in, offset, length) || in.size() - offset < length) {
        return false;
    }
    out.assign(in.begin() + static_cast<std::ptrdiff_t>(offset),
               in.begin() + static_cast<std::ptrdiff_t>(offset + length));
    offset += length;
    return true;
}

// g++ 12 at -O2 and above reports the inserts below as writing past a 3-byte region
// (-Wstringop-overflow, -Warray-bounds) after inlining the reserve: a known false positive of
// its object-size tracking through std::vector; the sizes here are exact.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
Bytes encodeItem(const CKeyStore::CItem& item) {
    Bytes out;
    // Exact size: the magic plus four 32-bit fields (16 bytes) plus tag and value; a 5-byte tag
    // and 32-byte value give 4 + 16 + 5 + 32 = 57.
    out.reserve(sizeof(itemMagic) + 16 + item.tag.size() + item.value.size());
    out.insert(out.end(), itemMagic, itemMagic + sizeof(itemMagic));
    putUInt32(out, item.itemClass);
    putUInt32(out, static_cast<std::uint32_t>(item.keyType));
    putUInt32(out, static_cast<std::uint32_t>(item.tag.size()));
    out.insert(out.end(), item.tag.begin(), item.tag.end());
    putUInt32(out, static_cast<std::uint32_t>(item.value.size()));
    out.insert(out.end(), item.value.begin(), item.value.end());
    return out;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool decodeItem(const Bytes& in, CKeyStore::CItem& item) {
    if (in.size() < sizeof(itemMagic) || std::memcmp(in.data(), itemMagic, sizeof(itemMagic)) != 0) {
        return false;
    }
    std::size_t offset = sizeof(itemMagic);
    std::uint32_t keyType = 0;
    // Fields are read in the order encodeItem wrote them, and the first short field fails the
    // whole decode.
    if (!getUInt32(in, offset, item.itemClass) || !getUInt32(in, offset, keyType) ||
        !getBytes(in, offset, item.tag) || !getBytes(in, offset, item.value)) {
        return false;
    }
    item.keyType = static_cast<std::int32_t>(keyType);
    // Bytes after the value make the file damaged, so a file holds exactly one encoding.
    return offset == in.size();
}

// Accepts only the form persistentReference spells, 64 lowercase hex digits, so a reference from a
// caller cannot name a path with slashes or dots.
bool isReference(const std::string& text) {
    if (text.size() != referenceLength) {
        return false;
    }
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// Loops because write may store fewer bytes than asked; EINTR retries, any other failure returns
// false with errno left for the caller.
bool writeAll(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// A rename into place only; an existing item is never replaced.
int renameIntoPlace(const std::string& from, const std::string& to) {
    // With RENAME_NOREPLACE the check for an existing item and the move are one step, so an item
    // that appeared since the earlier lstat is reported as a duplicate, not overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return StatusSuccess;
    }
    if (errno == EEXIST) {
        return StatusDuplicateItem;
    }
    // EINVAL and ENOSYS mean the flag is not supported here, so the link fallback runs; other
    // errors are returned as errno.
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // File systems without the no-replace rename still refuse a second link to an existing
    // name.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return errno == EEXIST ? StatusDuplicateItem : errno;
    }
    ::unlink(from.c_str());
    // The item's name now links to the same file, so dropping the temporary name leaves the item
    // in place.
    return StatusSuccess;
}

// Flushing the folder makes a rename or unlink durable; errors are ignored because the item
// operation itself has already succeeded.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A file's name only derives from an identity; this makes sure its content names the same one
// before it is taken as the asked-for item.
bool sameIdentity(const CKeyStore::CItem& item, std::uint32_t itemClass, std::int32_t keyType,
                  const Bytes& tag) {
    return item.itemClass == itemClass && item.keyType == keyType && item.tag == tag;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

} // namespace

// ZELK_HOME wins as given, then an absolute XDG_DATA_HOME, then the home folder:
// XDG_DATA_HOME=data is skipped, and HOME=/home/a gives /home/a/.local/share/zelk.
int CKeyStore::userFolder(std::string& result) {
    std::string zelkHome = environment("ZELK_HOME");
    if (!zelkHome.empty()) {
        result = zelkHome;
        return StatusSuccess;
    }
    // Relative data folders are to be ignored, as if unset.
    std::string dataHome = environment("XDG_DATA_HOME");
    if (!dataHome.empty() && dataHome[0] == '/') {
        result = dataHome + "/zelk";
        return StatusSuccess;
    }
    std::string home = environment("HOME");
    if (home.empty()) {
        struct passwd entry;
        struct passwd* found = nullptr;
        char buffer[4096];
        // getpwuid_r can return 0 with found null when the user has no entry, so both are checked.
        if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr) {
            home = found->pw_dir;
        }
    }
    if (home.empty()) {
        return StatusNoUserFolder;
    }
    result = home + "/.local/share/zelk";
    return StatusSuccess;
}

CKeyStore::CKeyStore(std::string folder) : folder(std::move(folder)) {}

// The tag goes last and unprefixed, the two numbers fixed-width before it; the digest is spelled
// high nibble first, so byte 0x3a becomes '3','a'.
Bytes CKeyStore::persistentReference(std::uint32_t itemClass, std::int32_t keyType, const Bytes& tag) {
    Bytes identity;
    putUInt32(identity, itemClass);
    putUInt32(identity, static_cast<std::uint32_t>(keyType));
    identity.insert(identity.end(), tag.begin(), tag.end());
    std::uint8_t digest[32];
    sha256Digest(identity.data(), identity.size(), digest);
    static const char digits[] = "0123456789abcdef";
    Bytes reference;
    for (std::uint8_t byte : digest) {
        reference.push_back(static_cast<std::uint8_t>(digits[byte >> 4]));
        reference.push_back(static_cast<std::uint8_t>(digits[byte & 0x0f]));
    }
    return reference;
}

std::string CKeyStore::pathForReference(const std::string& reference) const {
    return folder + "/" + reference + itemSuffix;
}

std::string CKeyStore::itemPath(std::uint32_t itemClass, std::int32_t keyType, const Bytes& tag) const {
    const Bytes reference = persistentReference(itemClass, keyType, tag);
    return pathForReference(std::string(reference.begin(), reference.end()));
}

// An empty folder is refused before any mkdir is attempted.
int CKeyStore::prepareFolder() const {
    if (folder.empty()) {
        return StatusNoUserFolder;
    }
    // Create what is missing, each new level private from the start.
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        const std::string parent = folder.substr(0, slash);
        if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
            return errno;
        }
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return errno;
    }
    struct stat status;
    if (::stat(folder.c_str(), &status) != 0) {
        return errno;
    }
    if (!S_ISDIR(status.st_mode)) {
        return ENOTDIR;
    }
    // stat follows links, so the folder the path reaches must be a directory owned by the
    // effective user.
    if (status.st_uid != ::geteuid()) {
        return StatusUnsafeFolder;
    }
    // The umask may have taken bits away, or an older folder may be open to others.
    if ((status.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        return errno;
    }
    return StatusSuccess;
}

// Refuses symbolic links, non-regular files and files over one MiB, reads exactly st_size bytes
// and wipes the raw buffer whatever the outcome.
int CKeyStore::readItem(const std::string& path, CItem& item) const {
    // Non-blocking, so that a FIFO planted at the path cannot stall the caller; anything but
    // a regular file is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return StatusItemNotFound;
        }
        // ELOOP from O_NOFOLLOW means the last component is a symbolic link, reported as a damaged
        // item.
        return errno == ELOOP ? StatusDamagedItem : errno;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    // The size check comes before the allocation, so no read buffers more than maximumItemFile.
    if (!S_ISREG(status.st_mode) || status.st_size > maximumItemFile) {
        ::close(fd);
        return StatusDamagedItem;
    }
    Bytes content(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t got = ::read(fd, content.data() + done, content.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // A zero read before st_size bytes means the file ended early; it is reported as
            // damaged.
            const int error = got < 0 ? errno : StatusDamagedItem;
            ::close(fd);
            cleanse(content);
            return error;
        }
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    // The decoded secret now lives in item, whose destructor cleanses it; the raw buffer is wiped
    // here.
    const bool decoded = decodeItem(content, item);
    cleanse(content);
    return decoded ? StatusSuccess : StatusDamagedItem;
}

int CKeyStore::add(const CItem& item) {
    return writeItem(item, false);
}

int CKeyStore::update(const CItem& item) {
    return writeItem(item, true);
}

int CKeyStore::writeItem(const CItem& item, bool replace) {
    int status = prepareFolder();
    if (status != StatusSuccess) {
        return status;
    }
    const std::string path = itemPath(item.itemClass, item.keyType, item.tag);
    // Update needs a readable item of the same identity at the path; any read failure is returned
    // as it is.
    if (replace) {
        // Only an item of this identity is replaced; a damaged file or anything that is not a
        // regular file stays as it is.
        CItem existing;
        status = readItem(path, existing);
        if (status != StatusSuccess) {
            return status;
        }
        if (!sameIdentity(existing, item.itemClass, item.keyType, item.tag)) {
            return StatusItemNotFound;
        }
    } else {
        struct stat existing;
        // lstat, so any entry at the path, a dangling link included, blocks an add.
        if (::lstat(path.c_str(), &existing) == 0) {
            return StatusDuplicateItem;
        }
    }
    const Bytes reference = persistentReference(item.itemClass, item.keyType, item.tag);
    // Kept in the item's folder for the rename; the leading dot and longer name keep it out of
    // findByValue's scan.
    std::string temporary = folder + "/." + std::string(reference.begin(), reference.end()) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    Bytes content = encodeItem(item);
    status = StatusSuccess;
    // fsync before the rename, so the name never points at a file whose bytes are not yet on disk.
    if (::fchmod(fd, 0600) != 0 || !writeAll(fd, content) || ::fsync(fd) != 0) {
        status = errno;
    }
    cleanse(content);
    // A failed close is reported only when nothing failed earlier.
    if (::close(fd) != 0 && status == StatusSuccess) {
        status = errno;
    }
    if (status == StatusSuccess) {
        if (!replace) {
            status = renameIntoPlace(temporary, path);
        } else if (::rename(temporary.c_str(), path.c_str()) != 0) {
            status = errno;
        }
    }
    // On any failure the temporary file goes and the item's path is left as it was.
    if (status != StatusSuccess) {
        ::unlink(temporary.c_str());
        return status;
    }
    syncFolder(folder);
    return StatusSuccess;
}

int CKeyStore::find(std::uint32_t itemClass, std::int32_t keyType, const Bytes& tag, Bytes& value) const {
    CItem item;
    const int status = readItem(itemPath(itemClass, keyType, tag), item);
    if (status != StatusSuccess) {
        return status;
    }
    if (!sameIdentity(item, itemClass, keyType, tag)) {
        return StatusItemNotFound;
    }
    // Wipes what value held before it is overwritten.
    cleanse(value);
    value = item.value;
    return StatusSuccess;
}

// A linear scan in readdir order, which is unsorted, so with several matches any one may be
// returned; the tag is not compared.
int CKeyStore::findByValue(std::uint32_t itemClass, std::int32_t keyType, const Bytes& value,
                           CItem& result) const {
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) {
        return errno == ENOENT ? StatusItemNotFound : errno;
    }
    int status = StatusItemNotFound;
    const std::size_t suffixLength = sizeof(itemSuffix) - 1;
    while (const struct dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        // Skips every name that is not exactly 64 hex digits followed by ".item", temporary files
        // included.
        if (name.size() != referenceLength + suffixLength ||
            name.compare(referenceLength, suffixLength, itemSuffix) != 0 ||
            !isReference(name.substr(0, referenceLength))) {
            continue;
        }
        CItem item;
        // An unreadable or damaged item is not the one asked for; the search goes on.
        if (readItem(folder + "/" + name, item) == StatusSuccess && item.itemClass == itemClass &&
            item.keyType == keyType && item.value == value) {
            result = item;
            status = StatusSuccess;
            break;
        }
    }
    ::closedir(directory);
    return status;
}

int CKeyStore::findByPersistentReference(const Bytes& reference, CItem& item) const {
    const std::string text(reference.begin(), reference.end());
    // A reference of the wrong form answers not found without touching the file system.
    if (!isReference(text)) {
        return StatusItemNotFound;
    }
    return readItem(pathForReference(text), item);
}

int CKeyStore::remove(std::uint32_t itemClass, std::int32_t keyType, const Bytes& tag) {
    const std::string path = itemPath(itemClass, keyType, tag);
    struct stat entry;
    if (::lstat(path.c_str(), &entry) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? StatusItemNotFound : errno;
    }
    // Whatever else sits at an item's path (a link, a folder) is not ours to delete.
    if (!S_ISREG(entry.st_mode)) {
        return StatusDamagedItem;
    }
    // A damaged item of ours goes too, so that it can be replaced; only a readable item of
    // another identity stays.
    CItem item;
    // A failed read, a damaged item, falls through to the unlink.
    if (readItem(path, item) == StatusSuccess && !sameIdentity(item, itemClass, keyType, tag)) {
        return StatusItemNotFound;
    }
    if (::unlink(path.c_str()) != 0) {
        // ENOENT here means the file vanished after the lstat above.
        return errno == ENOENT ? StatusItemNotFound : errno;
    }
    syncFolder(folder);
    return StatusSuccess;
}

} // namespace Platform
