#pragma once

#include "Classes/Services/SecretStore.h"

#include <memory>

// The app's secret store: the desktop keyring first, the project's key store when the keyring
// cannot serve. When the keyring does not answer (no session bus, no keyring service, no answer
// in time) or refuses a call (a locked keyring), the key store serves every later call of the
// process. An item the keyring does not hold is also looked for in the key store, where an
// earlier run may have left it; once the keyring holds an item, the key store's copy is removed.
class FallbackSecretStore : public SecretStore {
public:
    FallbackSecretStore(std::unique_ptr<SecretStore> keyring, std::unique_ptr<SecretStore> keyStore);

    int find(const QByteArray& tag, QString& value) override;
    int add(const QByteArray& tag, const QString& value) override;
    int update(const QByteArray& tag, const QString& value) override;
    int remove(const QByteArray& tag) override;

    // Whether the key store serves from now on.
    bool usesKeyStore() const { return keyringFailed; }

private:
    bool keyringServes(int status);
    int writeToKeyStore(const QByteArray& tag, const QString& value);
    int written(int status, const QByteArray& tag, const QString& value);

    std::unique_ptr<SecretStore> keyring;
    std::unique_ptr<SecretStore> keyStore;
    bool keyringFailed = false;
};
