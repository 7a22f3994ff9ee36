#pragma once

#include "Classes/Services/SecretStore.h"

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

// A secret store in memory that records each call ("find", "add", "update", "remove") and can
// be made to answer every call with one failure status.
class FakeSecretStore : public SecretStore {
public:
    QMap<QByteArray, QString> items;
    QStringList calls;
    int failure = StatusSuccess;

    int find(const QByteArray& tag, QString& value) override {
        calls << "find";
        if (failure != StatusSuccess) {
            return failure;
        }
        if (!items.contains(tag)) {
            return StatusItemNotFound;
        }
        value = items.value(tag);
        return StatusSuccess;
    }
    int add(const QByteArray& tag, const QString& value) override {
        calls << "add";
        if (failure != StatusSuccess) {
            return failure;
        }
        if (items.contains(tag)) {
            return StatusDuplicateItem;
        }
        items.insert(tag, value);
        return StatusSuccess;
    }
    int update(const QByteArray& tag, const QString& value) override {
        calls << "update";
        if (failure != StatusSuccess) {
            return failure;
        }
        if (!items.contains(tag)) {
            return StatusItemNotFound;
        }
        items.insert(tag, value);
        return StatusSuccess;
    }
    int remove(const QByteArray& tag) override {
        calls << "remove";
        if (failure != StatusSuccess) {
            return failure;
        }
        return items.remove(tag) ? StatusSuccess : StatusItemNotFound;
    }
    // The calls that change the store.
    QStringList writes() const {
        QStringList found;
        for (const QString& call : calls) {
            if (call != "find") {
                found << call;
            }
        }
        return found;
    }
};

// Forwards to a store the test keeps, so that a test can look into a store it handed over.
class SharedSecretStore : public SecretStore {
public:
    explicit SharedSecretStore(SecretStore& target) : target(target) {}
    int find(const QByteArray& tag, QString& value) override { return target.find(tag, value); }
    int add(const QByteArray& tag, const QString& value) override { return target.add(tag, value); }
    int update(const QByteArray& tag, const QString& value) override { return target.update(tag, value); }
    int remove(const QByteArray& tag) override { return target.remove(tag); }

private:
    SecretStore& target;
};
