#include "Classes/Services/KeyStoreSecretStore.h"

#include "Platform/SecurityStatus.h"

namespace {

std::string userFolder(bool& found) {
    std::string folder;
    found = Platform::CKeyStore::userFolder(folder) == Platform::StatusSuccess;
    return folder;
}

Platform::Bytes bytesOf(const QByteArray& data) {
    return Platform::Bytes(data.begin(), data.end());
}

Platform::CKeyStore::CItem passwordItem(const QByteArray& tag, const QString& value) {
    Platform::CKeyStore::CItem item;
    item.itemClass = Platform::CKeyStore::ItemClassGenericPassword;
    item.keyType = 0;
    item.tag = bytesOf(tag);
    QByteArray utf8 = value.toUtf8();
    item.value = bytesOf(utf8);
    utf8.fill('\0');
    return item;
}

} // namespace

KeyStoreSecretStore::KeyStoreSecretStore() : hasFolder(false), store(userFolder(hasFolder)) {}

KeyStoreSecretStore::KeyStoreSecretStore(const std::string& folder) : hasFolder(!folder.empty()), store(folder) {}

int KeyStoreSecretStore::status(int keyStoreStatus) {
    switch (keyStoreStatus) {
    case Platform::StatusSuccess:
        return StatusSuccess;
    case Platform::StatusItemNotFound:
        return StatusItemNotFound;
    case Platform::StatusDuplicateItem:
        return StatusDuplicateItem;
    case Platform::StatusNoUserFolder:
        return StatusNotAvailable;
    default:
        return StatusFailed;
    }
}

int KeyStoreSecretStore::find(const QByteArray& tag, QString& value) {
    if (!hasFolder) {
        return StatusNotAvailable;
    }
    Platform::Bytes bytes;
    const int result = store.find(Platform::CKeyStore::ItemClassGenericPassword, 0, bytesOf(tag), bytes);
    if (result == Platform::StatusSuccess) {
        value = QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
        Platform::cleanse(bytes);
    }
    return status(result);
}

int KeyStoreSecretStore::add(const QByteArray& tag, const QString& value) {
    return hasFolder ? status(store.add(passwordItem(tag, value))) : StatusNotAvailable;
}

int KeyStoreSecretStore::update(const QByteArray& tag, const QString& value) {
    return hasFolder ? status(store.update(passwordItem(tag, value))) : StatusNotAvailable;
}

int KeyStoreSecretStore::remove(const QByteArray& tag) {
    return hasFolder ? status(store.remove(Platform::CKeyStore::ItemClassGenericPassword, 0, bytesOf(tag)))
                     : StatusNotAvailable;
}
