#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

class FrequencyKeyState;

// One key of a locked frequency as the owner handed it out: who holds it, whether it is held
// (1 taken) or returned (2), when it was given and last used (the 1970 epoch when never).
// Immutable.
class FrequencyLocksKey {
public:
    // No key: an empty name, status 0.
    FrequencyLocksKey() = default;
    // initWithKeyState.
    explicit FrequencyLocksKey(const FrequencyKeyState& state);

    QString username() const { return usernameValue; }
    int status() const { return statusValue; }
    QDateTime dateGiven() const { return dateGivenValue; }
    QDateTime dateLastUsed() const { return dateLastUsedValue; }

private:
    QString usernameValue;
    int statusValue = 0;
    QDateTime dateGivenValue;
    QDateTime dateLastUsedValue;
};
