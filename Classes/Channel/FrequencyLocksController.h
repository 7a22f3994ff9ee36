#pragma once

#include "Classes/Channel/FrequencyLocksKey.h"

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>

class CDistributedGandryClient;
class GetFrequencyKeysResponse;
class RefCountedObjectWrapper;

// The keys that the owner of the tuned locked frequency has handed out, by user name, for the
// talk screen's participant actions. Fetched from the server, rebuilt from a key screen's
// fresh list, and fetched again after every give or take, whatever its outcome, so that it
// ends as the server reports it. No failure is shown. Main thread; the call completions hop
// to it and do nothing once the controller is gone.
class FrequencyLocksController : public QObject {
    Q_OBJECT
public:
    explicit FrequencyLocksController(QObject* parent = nullptr);
    ~FrequencyLocksController() override;

    // Not owned; the talk screen's client outlives this controller.
    CDistributedGandryClient* gandryClient() const { return client; }
    void setGandryClient(CDistributedGandryClient* value) { client = value; }

    const QMap<QString, FrequencyLocksKey>& keys() const { return keysValue; }

    void reset();
    // Empties the keys, then asks the server for the owner's keys of the tuned frequency.
    void fetchKeys();
    // Rebuilds the keys from the response (none: empty); a later state of a name replaces an
    // earlier one.
    void setKeysFromResponse(const GetFrequencyKeysResponse* response);
    // The fetch completion's entry on the main thread: the wrapped object as a keys response
    // (none when it is of another type).
    void _setKeysWithResponse(const RefCountedObjectWrapper& wrapper);
    // The user holds a key of the frequency.
    bool hasKey(const QString& username) const;
    void giveKey(const QString& username);
    void takeKey(const QString& username);

Q_SIGNALS:
    // The keys were rebuilt from a response.
    void keysChanged();

private:
    QMap<QString, FrequencyLocksKey> keysValue;
    CDistributedGandryClient* client = nullptr;
};
