#include "Classes/Services/FallbackSecretStore.h"

#include "Classes/Services/AppLog.h"

FallbackSecretStore::FallbackSecretStore(std::unique_ptr<SecretStore> keyring, std::unique_ptr<SecretStore> keyStore)
    : keyring(std::move(keyring)), keyStore(std::move(keyStore)) {}

bool FallbackSecretStore::keyringServes(int status) {
    if (status == StatusSuccess || status == StatusItemNotFound || status == StatusDuplicateItem) {
        return true;
    }
    keyringFailed = true;
    appLog(QStringLiteral("The keyring did not serve (status %1); secrets are kept in the key store").arg(status));
    return false;
}

int FallbackSecretStore::find(const QByteArray& tag, QString& value) {
    if (!keyringFailed) {
        const int status = keyring->find(tag, value);
        if (status == StatusSuccess) {
            return status;
        }
        // Not found there, or the keyring failed: the key store may hold it.
        keyringServes(status);
    }
    return keyStore->find(tag, value);
}

int FallbackSecretStore::writeToKeyStore(const QByteArray& tag, const QString& value) {
    const int status = keyStore->update(tag, value);
    return status == StatusItemNotFound ? keyStore->add(tag, value) : status;
}

int FallbackSecretStore::written(int status, const QByteArray& tag, const QString& value) {
    if (status == StatusSuccess) {
        // The keyring holds the item now; no copy stays in the key store.
        keyStore->remove(tag);
        return status;
    }
    if (keyringServes(status)) {
        return status;
    }
    return writeToKeyStore(tag, value);
}

int FallbackSecretStore::add(const QByteArray& tag, const QString& value) {
    if (keyringFailed) {
        return keyStore->add(tag, value);
    }
    return written(keyring->add(tag, value), tag, value);
}

int FallbackSecretStore::update(const QByteArray& tag, const QString& value) {
    if (keyringFailed) {
        return keyStore->update(tag, value);
    }
    return written(keyring->update(tag, value), tag, value);
}

int FallbackSecretStore::remove(const QByteArray& tag) {
    int keyringStatus = StatusItemNotFound;
    if (!keyringFailed) {
        keyringStatus = keyring->remove(tag);
        if (!keyringServes(keyringStatus)) {
            keyringStatus = StatusItemNotFound;
        }
    }
    const int keyStoreStatus = keyStore->remove(tag);
    if (keyringStatus == StatusSuccess || keyStoreStatus == StatusSuccess) {
        return StatusSuccess;
    }
    return keyStoreStatus;
}
