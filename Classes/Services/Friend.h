#pragma once

#include "Classes/Services/Participant.h"

#include "FriendEntry.pb.h"

#include <QtCore/QString>

// A person on the user's friends list: a Participant with the friendship fields of a
// FriendEntry. The type and the Facebook name never change once the friend is built.
class Friend : public Participant {
public:
    // The two friend types; anything else is the empty string. Compare by text.
    static const QString FriendTypeZelk;
    static const QString FriendTypeFacebook;

    // initWithFriendEntry.
    explicit Friend(const FriendEntry& entry);

    // Applies the fields the entry carries: name, status, frequency, online (with the id, or
    // id 0 and no frequency when offline), and each do-not-disturb field that is set.
    void updateWithFriendEntry(const FriendEntry& entry);

    std::int32_t friendStatus() const { return status; }
    QString friendType() const { return type; }
    bool online() const { return onlineValue; }
    std::int32_t frequency() const { return frequencyValue; }
    // Null unless the entry carried the Facebook extension.
    QString facebookName() const { return facebookNameValue; }
    void setFacebookName(const QString& value) { facebookNameValue = value; }

private:
    std::int32_t status = 0;
    QString type;
    bool onlineValue = false;
    std::int32_t frequencyValue = -1;
    QString facebookNameValue;
};

using FriendPointer = QSharedPointer<Friend>;
