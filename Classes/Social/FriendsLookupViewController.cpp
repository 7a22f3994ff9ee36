#include "Classes/Social/FriendsLookupViewController.h"

#include "Classes/Services/Colors.h"
#include "Classes/Services/MainThread.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Social/FriendsLookupDelegate.h"
#include "Classes/Social/SocialTableCell.h"
#include "Client/CDistributedGandryClient.h"
#include "GandryGlobalsService.zelk.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRpcClientHandle.h"
#include "Rpc/CRpcStaticNotificationCallback.h"
#include "UserSearchResponse.zelk.h"
#include "ui_FriendsLookup.h"

#include <QtCore/QPointer>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QPushButton>

namespace {

const QString tableName = QStringLiteral("FriendsLookupViewController");
constexpr int emailScope = 2;
constexpr int queryDelayMilliseconds = 1000;

UserSearchScope scopeSent(int scope) {
    switch (scope) {
    case 1:
        return USER_SEARCH_SCOPE_USERNAME;
    case emailScope:
        return USER_SEARCH_SCOPE_EMAIL;
    default:
        return USER_SEARCH_SCOPE_ALL;
    }
}

// The callback of one search. Its context is the guarded pointer it carries, so that an answer
// for a screen that has closed meanwhile is dropped on the main thread.
class CUserSearchCallback : public CRpcStaticNotificationCallback<CUserSearchResponse> {
public:
    explicit CUserSearchCallback(FriendsLookupViewController* screen)
        : CRpcStaticNotificationCallback<CUserSearchResponse>(&FriendsLookupViewController::UserSearchCallback,
                                                              &guardedScreen),
          guardedScreen(screen) {}

private:
    // Read on the main thread only.
    QPointer<FriendsLookupViewController> guardedScreen;
};

} // namespace

FriendsLookupViewController::FriendsLookupViewController(const TalkScreenHandle& talkScreen, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::FriendsLookup>()), talkScreen(talkScreen) {
    talkScreen.closeWithTalkScreen(this);
    ui->setupUi(this);
    scopes = new QButtonGroup(this);
    int index = 0;
    const char* titles[] = {"SCOPE_ALL", "SCOPE_USERNAME", "SCOPE_EMAIL"};
    for (QPushButton* button : {ui->scopeAll, ui->scopeUsername, ui->scopeEmail}) {
        button->setCheckable(true);
        button->setText(StringTable::text(tableName, QLatin1String(titles[index])));
        scopes->addButton(button, index++);
    }
    ui->scopeAll->setChecked(true);
    connect(scopes, &QButtonGroup::idClicked, this, &FriendsLookupViewController::scopeChanged);
    connect(ui->searchBar, &QLineEdit::textEdited, this, &FriendsLookupViewController::searchTextChanged);
    connect(ui->cancelButton, &QPushButton::clicked, this, &FriendsLookupViewController::cancelPressed);
    connect(ui->searchResultsTable, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* row) { selectRow(ui->searchResultsTable->row(row)); });
    // The results list: the grey of 0.0784 and a dark grey separator.
    SocialTableCell::style(ui->searchResultsTable, QColor::fromRgbF(0.0784f, 0.0784f, 0.0784f, 1.0f),
                           QColor(Qt::darkGray));
    ui->searchResultsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    ui->matchesHeader->setPixmap(SocialTableCell::image(QStringLiteral("SearchMatchesHeader.png")));
    reloadResults();
    ui->searchBar->setFocus();
}

FriendsLookupViewController::~FriendsLookupViewController() {
    // No answer may reach a screen that no longer exists.
    cancelTimer();
    cancelSearch();
}

QLineEdit* FriendsLookupViewController::searchBar() const { return ui->searchBar; }
QListWidget* FriendsLookupViewController::searchResultsTable() const { return ui->searchResultsTable; }
QLabel* FriendsLookupViewController::matchesHeader() const { return ui->matchesHeaderText; }

void FriendsLookupViewController::cancelTimer() {
    if (queryTimer != 0) {
        TimerService::shared().cancel(queryTimer);
        queryTimer = 0;
    }
}

void FriendsLookupViewController::cancelSearch() {
    if (currentRequestHandle) {
        currentRequestHandle->cancel();
        currentRequestHandle->refRelease();
        currentRequestHandle = nullptr;
    }
}

void FriendsLookupViewController::clearMatches() {
    matches.clear();
    truncated = false;
}

void FriendsLookupViewController::searchTextChanged(const QString& text) {
    if (text.isEmpty() || (scopes->checkedId() == emailScope && !text.contains(QLatin1Char('@')))) {
        // Nothing to search for, or a text that cannot be an e-mail address.
        clearMatches();
        reloadResults();
        return;
    }
    cancelTimer();
    queryTimer = TimerService::shared().start(queryDelayMilliseconds, this, [this] {
        queryTimer = 0;
        startQuery();
    });
}

void FriendsLookupViewController::startQuery() {
    queryTimer = 0;
    filterContentForSearchTextScope(ui->searchBar->text(), scopes->checkedId());
}

void FriendsLookupViewController::scopeChanged(int scope) {
    ui->searchBar->setInputMethodHints(scope == emailScope ? Qt::ImhEmailCharactersOnly : Qt::ImhNone);
    if (ui->searchBar->hasFocus()) {
        // The new keyboard shows only when the field takes the focus again.
        ui->searchBar->clearFocus();
        ui->searchBar->setFocus();
    }
    filterContentForSearchTextScope(ui->searchBar->text(), scope);
}

void FriendsLookupViewController::filterContentForSearchTextScope(const QString& text, int scope) {
    cancelSearch();
    if (text.isEmpty()) {
        return;
    }
    CDistributedGandryClient* searcher = talkScreen.gandryClient();
    if (!searcher) {
        return;
    }
    UserSearchRequest request;
    request.set_query(text.toStdString());
    request.set_scope(scopeSent(scope));
    request.set_results_limit(0);
    CRpcServiceBinding<CGandryGlobalsService> binding = searcher->getGandryGlobalsService();
    CRpcClientHandle* handle = binding.service->userSearch(binding.endPoint, request, new CUserSearchCallback(this));
    binding.endPoint->refRelease();
    if (handle) {
        // The answer cannot arrive before this: its callback waits for the main thread.
        handle->refRetain();
        currentRequestHandle = handle;
    }
}

void FriendsLookupViewController::UserSearchCallback(CUserSearchResponse* response, const CRpcClientHandle* handle,
                                                     void* context) {
    const auto* screen = static_cast<const QPointer<FriendsLookupViewController>*>(context);
    // A failed search is shown like an empty answer.
    const RefCountedObjectWrapper wrapped(response && !handle->hasError() ? response : nullptr);
    MainThread::performAndWait([screen, wrapped, handle] {
        if (FriendsLookupViewController* target = *screen) {
            target->handleSearchResult(wrapped, handle);
        }
    });
}

void FriendsLookupViewController::handleSearchResult(const RefCountedObjectWrapper& wrapped,
                                                     const CRpcClientHandle* handle) {
    // Only the outstanding search is shown: one cancelled while its answer was on the way is not.
    if (handle != currentRequestHandle) {
        return;
    }
    clearMatches();
    cancelSearch();
    if (const auto* response = wrapped.objectAs<CUserSearchResponse>()) {
        for (const UserSearchMatchEntry& match : response->message().match()) {
            const QString name = QString::fromStdString(match.username());
            if (!excluded.contains(name)) {
                matches.append(QVariantMap{{QStringLiteral("username"), name}});
            }
        }
        truncated = response->message().results_truncated();
    }
    reloadResults();
}

void FriendsLookupViewController::reloadResults() {
    ui->searchResultsTable->clear();
    for (const QVariantMap& match : matches) {
        ui->searchResultsTable->addItem(SocialTableCell::makeRow(match.value(QStringLiteral("username")).toString()));
    }
    QString header = formatText(StringTable::text(tableName, QStringLiteral("X_MATCHES")),
                                {static_cast<int>(matches.size())});
    if (truncated) {
        header = formatText(StringTable::text(tableName, QStringLiteral("TRUNCATED")), {header});
    }
    ui->matchesHeaderText->setText(header);
}

void FriendsLookupViewController::selectRow(int row) {
    if (row < 0 || row >= matches.size()) {
        return;
    }
    ui->searchBar->clearFocus();
    const QString name = matches.at(row).value(QStringLiteral("username")).toString();
    ui->searchResultsTable->clearSelection();
    if (delegateValue) {
        delegateValue->friendsLookupDidSelectFriendUsername(name);
    }
}

void FriendsLookupViewController::cancelPressed() { ModalPresentation::dismiss(this); }
