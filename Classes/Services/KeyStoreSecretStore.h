#pragma once

#include "Classes/Services/SecretStore.h"
#include "Platform/CKeyStore.h"

#include <string>

// Secret items as generic-password items of the project's key store (files 0600 in the user's
// private folder), tagged with the tag's bytes and no terminator.
class KeyStoreSecretStore : public SecretStore {
public:
    // The user's key store folder ($ZELK_HOME, else $XDG_DATA_HOME/zelk, ...).
    KeyStoreSecretStore();
    explicit KeyStoreSecretStore(const std::string& folder);

    int find(const QByteArray& tag, QString& value) override;
    int add(const QByteArray& tag, const QString& value) override;
    int update(const QByteArray& tag, const QString& value) override;
    int remove(const QByteArray& tag) override;

private:
    static int status(int keyStoreStatus);

    bool hasFolder;
    Platform::CKeyStore store;
};
