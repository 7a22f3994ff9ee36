#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

// A store of the app's secret items (the account password and the third-party secrets). An
// item is named by its tag, the bytes of a text such as "Gandry.client.password", and holds one
// text value. Statuses follow the phone's keychain: 0 success, the keychain's numbers for the
// rest. Implementations never log a value.
class SecretStore {
public:
    enum Status : int {
        StatusSuccess = 0,
        // No item has the tag.
        StatusItemNotFound = -25300,
        // add: an item with the tag exists already.
        StatusDuplicateItem = -25299,
        // No store answered: no session bus, no keyring service, no answer in time.
        StatusNotAvailable = -25291,
        // The store refused: a locked keyring, access denied.
        StatusAuthFailed = -25293,
        // Any other failure.
        StatusFailed = -26276,
    };

    virtual ~SecretStore() = default;

    virtual int find(const QByteArray& tag, QString& value) = 0;
    virtual int add(const QByteArray& tag, const QString& value) = 0;
    virtual int update(const QByteArray& tag, const QString& value) = 0;
    virtual int remove(const QByteArray& tag) = 0;
};
