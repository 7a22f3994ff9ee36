#pragma once

#include <QtCore/QStringList>

// Receives the friends chosen on the friend picker. Main thread.
class SelectFriendsDelegate {
public:
    virtual ~SelectFriendsDelegate() = default;
    // The user names in the order they were chosen.
    virtual void selectFriendsSelectionMade(const QStringList& usernames) = 0;
};
