#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>

class SecretStore;

// The one secret item of the account password, held in memory as its attributes plus the
// password under ValueData, and written to the secret store when the password changes.
class KeychainWrapper {
public:
    // The item's tag (no terminator), label and description.
    static const QByteArray genericTag;
    static const QString itemLabel;
    static const QString itemDescription;
    // Keys of keychainData.
    static const QString ValueData;
    static const QString Label;
    static const QString Description;

    // Loads the item; without one, starts from a reset item (not yet written). When the store
    // cannot be read, nothing is held and the password reads as null.
    explicit KeychainWrapper(SecretStore& store);
    KeychainWrapper(const KeychainWrapper&) = delete;
    KeychainWrapper& operator=(const KeychainWrapper&) = delete;

    // A null object is ignored; an object equal to the held one writes nothing.
    void setKeychainObjectForKey(const QString& object, const QString& key);
    QString getKeychainObjectForKey(const QString& key) const;
    // Deletes the stored item when one was held, then holds the empty item (not written).
    void resetKeychainItem();

private:
    void writeToKeychain();

    SecretStore& store;
    QHash<QString, QString> keychainData;
};

// One secret text in the secret store under its own tag, read once and then held: null when
// no item exists or the store cannot be read; writing null removes the item.
class StoredSecret {
public:
    StoredSecret(SecretStore& store, QByteArray tag);

    QString value();
    void setValue(const QString& value);

private:
    SecretStore& store;
    QByteArray tag;
    bool loaded = false;
    QString held;
};
