#include "Classes/Services/SecretServiceStore.h"

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <qt6keychain/keychain.h>

namespace {

int statusOf(QKeychain::Error error) {
    switch (error) {
    case QKeychain::NoError:
        return SecretStore::StatusSuccess;
    case QKeychain::EntryNotFound:
        return SecretStore::StatusItemNotFound;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return SecretStore::StatusAuthFailed;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return SecretStore::StatusNotAvailable;
    default:
        return SecretStore::StatusFailed;
    }
}

} // namespace

SecretServiceStore::SecretServiceStore(QString label, int timeoutMilliseconds)
    : label(std::move(label)), timeoutMilliseconds(timeoutMilliseconds) {}

int SecretServiceStore::run(QKeychain::Job* job, QString* value) {
    job->setAutoDelete(true);
    job->setInsecureFallback(false);

    QEventLoop loop;
    bool finished = false;
    int result = StatusNotAvailable;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* done) {
        finished = true;
        result = statusOf(done->error());
        if (value && result == StatusSuccess) {
            *value = static_cast<QKeychain::ReadPasswordJob*>(done)->textData();
        }
        loop.quit();
    });
    QTimer::singleShot(timeoutMilliseconds, &loop, &QEventLoop::quit);
    job->start();
    if (!finished) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // A job still running is left to finish and delete itself; its answer reaches no one, as
    // the connection went with the loop.
    return finished ? result : StatusNotAvailable;
}

int SecretServiceStore::find(const QByteArray& tag, QString& value) {
    auto* job = new QKeychain::ReadPasswordJob(label);
    job->setKey(QString::fromUtf8(tag));
    return run(job, &value);
}

int SecretServiceStore::add(const QByteArray& tag, const QString& value) {
    // The keyring replaces an item with the same attributes; look first so that add keeps its
    // meaning.
    QString existing;
    const int found = find(tag, existing);
    if (found == StatusSuccess) {
        return StatusDuplicateItem;
    }
    if (found != StatusItemNotFound) {
        return found;
    }
    return update(tag, value);
}

int SecretServiceStore::update(const QByteArray& tag, const QString& value) {
    auto* job = new QKeychain::WritePasswordJob(label);
    job->setKey(QString::fromUtf8(tag));
    job->setTextData(value);
    return run(job, nullptr);
}

int SecretServiceStore::remove(const QByteArray& tag) {
    auto* job = new QKeychain::DeletePasswordJob(label);
    job->setKey(QString::fromUtf8(tag));
    return run(job, nullptr);
}
