#pragma once

#include <QtCore/QString>

// Hears the user name chosen on the user search. Main thread.
class FriendsLookupDelegate {
public:
    virtual ~FriendsLookupDelegate() = default;
    // The search stays open; the delegate decides whether to close it.
    virtual void friendsLookupDidSelectFriendUsername(const QString& username) = 0;
};
