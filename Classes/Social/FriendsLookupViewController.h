#pragma once

#include "Classes/Services/RefCountedObjectWrapper.h"
#include "Classes/Services/TalkScreenHandle.h"
#include "Classes/Services/TimerService.h"

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtWidgets/QWidget>

#include <memory>

class CRpcClientHandle;
class CUserSearchResponse;
class FriendsLookupDelegate;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QListWidget;
namespace Ui {
class FriendsLookup;
}

// The user search: finds users of the platform by user name, e-mail address or both as the
// user types (one search a second after the last letter, at most one outstanding), shows the
// matches minus the excluded names, and hands the chosen name to the delegate. Presented
// modally; texts from the string table "FriendsLookupViewController". Main thread, except
// UserSearchCallback.
class FriendsLookupViewController : public QWidget {
    Q_OBJECT
public:
    // Searches through the talk screen's client (the running talk screen's unless given).
    explicit FriendsLookupViewController(const TalkScreenHandle& talkScreen = TalkScreenHandle::current(),
                                         QWidget* parent = nullptr);
    ~FriendsLookupViewController() override;

    QStringList excludedParticipants() const { return excluded; }
    void setExcludedParticipants(const QStringList& value) { excluded = value; }
    FriendsLookupDelegate* delegate() const { return delegateValue; }
    void setDelegate(FriendsLookupDelegate* value) { delegateValue = value; }

    // Starts a search at once (cancelling an outstanding one).
    void filterContentForSearchTextScope(const QString& text, int scope);
    // The delayed search: the timer's action.
    void startQuery();
    // Shows an answer; main thread.
    void handleSearchResult(const RefCountedObjectWrapper& response, const CRpcClientHandle* handle);
    // The search's completion, on the client core's worker thread.
    static void UserSearchCallback(CUserSearchResponse* response, const CRpcClientHandle* handle, void* context);

    // What the user does.
    void searchTextChanged(const QString& text);
    void scopeChanged(int scope);
    void selectRow(int row);
    void cancelPressed();

    // What the screen shows, for its tests.
    QLineEdit* searchBar() const;
    QButtonGroup* scopeButtons() const { return scopes; }
    QListWidget* searchResultsTable() const;
    QLabel* matchesHeader() const;
    const QList<QVariantMap>& partialSearchResults() const { return matches; }
    bool resultsTruncated() const { return truncated; }
    bool searchOutstanding() const { return currentRequestHandle != nullptr; }
    bool queryPending() const { return queryTimer != 0; }

private:
    void clearMatches();
    void reloadResults();
    void cancelTimer();
    void cancelSearch();

    std::unique_ptr<Ui::FriendsLookup> ui;
    TalkScreenHandle talkScreen;
    QButtonGroup* scopes = nullptr;
    QList<QVariantMap> matches;
    bool truncated = false;
    // Retained while outstanding, so that it can be cancelled.
    CRpcClientHandle* currentRequestHandle = nullptr;
    QStringList excluded;
    TimerService::TimerId queryTimer = 0;
    FriendsLookupDelegate* delegateValue = nullptr;
};
