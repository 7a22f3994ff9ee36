#include "Classes/Services/KeychainWrapper.h"

#include "Classes/Services/AppLog.h"
#include "Classes/Services/SecretStore.h"

const QByteArray KeychainWrapper::genericTag = QByteArrayLiteral("Gandry.client.password");
const QString KeychainWrapper::itemLabel = QStringLiteral("Zelk");
const QString KeychainWrapper::itemDescription = QStringLiteral("Zelk Password");
const QString KeychainWrapper::ValueData = QStringLiteral("valueData");
const QString KeychainWrapper::Label = QStringLiteral("label");
const QString KeychainWrapper::Description = QStringLiteral("description");

namespace {

// Writes the value as a new item when none is stored, else updates the stored one.
void writeItem(SecretStore& store, const QByteArray& tag, const QString& value) {
    QString existing;
    if (store.find(tag, existing) != SecretStore::StatusSuccess) {
        if (store.add(tag, value) != SecretStore::StatusSuccess) {
            appLog(QStringLiteral("Couldn't add the Keychain Item."));
        }
    } else if (store.update(tag, value) != SecretStore::StatusSuccess) {
        appLog(QStringLiteral("Couldn't update the Keychain Item."));
    }
}

} // namespace

KeychainWrapper::KeychainWrapper(SecretStore& store) : store(store) {
    QString value;
    const int status = store.find(genericTag, value);
    if (status == SecretStore::StatusSuccess) {
        keychainData.insert(Label, itemLabel);
        keychainData.insert(Description, itemDescription);
        keychainData.insert(ValueData, value);
    } else if (status == SecretStore::StatusItemNotFound) {
        resetKeychainItem();
    }
}

void KeychainWrapper::setKeychainObjectForKey(const QString& object, const QString& key) {
    if (object.isNull()) {
        return;
    }
    const auto held = keychainData.constFind(key);
    if (held != keychainData.constEnd() && *held == object) {
        return;
    }
    keychainData.insert(key, object);
    writeToKeychain();
}

QString KeychainWrapper::getKeychainObjectForKey(const QString& key) const {
    return keychainData.value(key);
}

void KeychainWrapper::resetKeychainItem() {
    if (!keychainData.isEmpty() && store.remove(genericTag) != SecretStore::StatusSuccess) {
        appLog(QStringLiteral("Problem deleting current keychain item."));
    }
    keychainData.clear();
    keychainData.insert(Label, itemLabel);
    keychainData.insert(Description, itemDescription);
    keychainData.insert(ValueData, QString(""));
}

void KeychainWrapper::writeToKeychain() {
    writeItem(store, genericTag, keychainData.value(ValueData, QString("")));
}

StoredSecret::StoredSecret(SecretStore& store, QByteArray tag) : store(store), tag(std::move(tag)) {}

QString StoredSecret::value() {
    if (!loaded) {
        QString value;
        if (store.find(tag, value) == SecretStore::StatusSuccess) {
            held = value;
        }
        loaded = true;
    }
    return held;
}

void StoredSecret::setValue(const QString& value) {
    if (loaded && value.isNull() == held.isNull() && value == held) {
        return;
    }
    if (value.isNull()) {
        const int status = store.remove(tag);
        if (status != SecretStore::StatusSuccess && status != SecretStore::StatusItemNotFound) {
            appLog(QStringLiteral("Problem deleting current keychain item."));
        }
    } else {
        writeItem(store, tag, value);
    }
    held = value;
    loaded = true;
}
