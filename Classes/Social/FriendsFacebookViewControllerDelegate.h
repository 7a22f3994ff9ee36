#pragma once

// Told when the Facebook friends screen closes. Main thread.
class FriendsFacebookViewControllerDelegate {
public:
    virtual ~FriendsFacebookViewControllerDelegate() = default;
    virtual void friendsFacebookViewDismissed() = 0;
};
