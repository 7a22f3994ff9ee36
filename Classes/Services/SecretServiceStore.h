#pragma once

#include "Classes/Services/SecretStore.h"

#include <QtCore/QString>

namespace QKeychain {
class Job;
}

// Secret items in the desktop's Secret Service (a keyring such as gnome-keyring) through
// QtKeychain: the item's key is the tag's text, its service (which the keyring shows as the
// item's label) the given label. Each call waits for its job in a local event loop that takes
// no user input, for at most the given time; a job without an answer by then is a failure
// (StatusNotAvailable). QtKeychain's plain-file fallback stays off.
class SecretServiceStore : public SecretStore {
public:
    static constexpr int defaultTimeoutMilliseconds = 10000;

    explicit SecretServiceStore(QString label, int timeoutMilliseconds = defaultTimeoutMilliseconds);

    int find(const QByteArray& tag, QString& value) override;
    int add(const QByteArray& tag, const QString& value) override;
    int update(const QByteArray& tag, const QString& value) override;
    int remove(const QByteArray& tag) override;

private:
    // Runs the job and waits for it; the job deletes itself once it has finished, also when
    // the wait gave up on it.
    int run(QKeychain::Job* job, QString* value);

    QString label;
    int timeoutMilliseconds;
};
