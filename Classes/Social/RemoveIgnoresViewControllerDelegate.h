#pragma once

#include "Classes/Services/TalkScreenHandle.h"

#include <QtCore/QString>
#include <QtCore/QVariantList>

// The owner of the ignore list (the talk screen): it keeps the list, tells the client core and
// updates its participants. Main thread.
class RemoveIgnoresViewControllerDelegate {
public:
    virtual ~RemoveIgnoresViewControllerDelegate() = default;
    // One record per ignored user, in the list's order: "name" (the user name) and "isFriend"
    // (a boolean: the name belongs to a friend).
    virtual QVariantList getIgnoreList() const = 0;
    virtual void removeIgnoreListEntryForUsername(const QString& username) = 0;
};

// The talk screen's ignore list reached through its handle: empty, and deaf to removals, once
// the talk screen has ended.
class TalkScreenIgnoreList : public RemoveIgnoresViewControllerDelegate {
public:
    explicit TalkScreenIgnoreList(const TalkScreenHandle& talkScreen) : talkScreen(talkScreen) {}
    QVariantList getIgnoreList() const override { return talkScreen.ignoreList(); }
    void removeIgnoreListEntryForUsername(const QString& username) override {
        talkScreen.removeIgnoreListEntryForUsername(username);
    }

private:
    TalkScreenHandle talkScreen;
};

// Told after entries were removed from the ignore list.
class RemoveIgnoresViewControllerRefreshDelegate {
public:
    virtual ~RemoveIgnoresViewControllerRefreshDelegate() = default;
    virtual void ignoreListChanged() = 0;
};
