// The key store's files as the client finds them at start: the two halves of its key pair, each
// a file of any bytes (damaged, cut, planted) or a well-formed item holding any value, read by
// the client's key set-up (the store's reader, then the key's import). Whatever the files hold,
// loading answers a key pair, nothing, or an exception of the cipher family, and never reads
// past what it was given.

#include "Platform/CKeyStore.h"
#include "QXThreads/CCipherFactory.h"
#include "QXThreads/CException.h"
#include "QXThreads/CIPhoneAsymmetricCipher.h"
#include "QXThreads/CIPhoneCipherFactory.h"
#include "QXThreads/CClientKeySetUp.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using Platform::CKeyStore;

std::string& folder() {
    static std::string path;
    return path;
}

void removeFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
}

// One half of the pair: absent, a file of the input's bytes, or an item of the store's own
// format whose value (the key's DER) is the input's.
void plantHalf(FuzzedDataProvider& input, CKeyStore& store, const Platform::Bytes& tag) {
    const std::string path = store.itemPath(CKeyStore::ItemClassKey, CKeyStore::KeyTypeRSA, tag);
    switch (input.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
        break;
    case 1: {
        const std::string bytes = input.ConsumeRandomLengthString(4096);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        break;
    }
    default: {
        CKeyStore::CItem item;
        item.itemClass = CKeyStore::ItemClassKey;
        item.keyType = CKeyStore::KeyTypeRSA;
        item.tag = tag;
        const std::string value = input.ConsumeRandomLengthString(2048);
        item.value.assign(value.begin(), value.end());
        store.add(item);
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelk-keystore-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    folder() = pattern + "/store";
    ::setenv("ZELK_HOME", folder().c_str(), 1);
    std::atexit(removeFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::filesystem::create_directories(folder());
    std::filesystem::permissions(folder(), std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    CKeyStore store(folder());
    const std::string tag = CClientKeySetUp::keyTag;
    plantHalf(input, store,
              CIPhoneCipherFactory::CIPhoneAsymmetricCipher::tagBytes(CCipherFactory::CAsymmetricCipher::getPublicKeyTag(tag)));
    plantHalf(input, store,
              CIPhoneCipherFactory::CIPhoneAsymmetricCipher::tagBytes(CCipherFactory::CAsymmetricCipher::getPrivateKeyTag(tag)));
    try {
        CIPhoneCipherFactory factory;
        std::unique_ptr<CCipherFactory::CAsymmetricCipher> cipher(
            factory.loadAsymmetricCipher(CClientKeySetUp::keyType, tag));
        if (cipher) {
            cipher->getMaxDataSize(CCipherFactory::PaddingPKCS1);
        }
    } catch (const QX_Common::CException&) {
        // A damaged half is reported as the cipher family's exception.
    }
    removeFolder();
    return 0;
}
