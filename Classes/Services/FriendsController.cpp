#include "Classes/Services/FriendsController.h"

#include "Classes/Services/AlertView.h"
#include "Classes/Services/AppLog.h"
#include "Classes/Services/Colors.h"
#include "Classes/Services/MainThread.h"
#include "Classes/Services/NotificationCenter.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Talk/AlertsViewController.h"
#include "Classes/Talk/UsersViewController.h"

#include "Client/CCallbackHold.h"
#include "Client/CDistributedGandryClient.h"
#include "FetchFriendsResponse.zelk.h"
#include "FriendRequest.pb.h"
#include "FriendUpdate.zelk.h"
#include "GandryClientFriendsService.zelk.h"
#include "QXThreads/CException.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRpcClientHandle.h"
#include "Rpc/CRpcStaticNotificationCallback.h"
#include "RpcVoid.pb.h"

#include <QtWidgets/QApplication>

#include <memory>
#include <mutex>
#include <vector>

namespace {

const QString StringsTable = QStringLiteral("FriendsController");

QString text(const char* key) {
    return StringTable::text(StringsTable, QString::fromLatin1(key));
}

} // namespace

// What the client's callbacks hold as their context. The client keeps its friend-update
// callback for its own life and a fetch may answer after the model is gone, so a link outlives
// its model: it is never freed (one small link per model made), and its model pointer, read on
// the main thread only, is null once the model is gone.
struct FriendsController::Link {
    QPointer<FriendsController> model;
};

namespace {

FriendsController::Link* newLink() {
    static std::mutex mutex;
    static std::vector<std::unique_ptr<FriendsController::Link>> links;
    std::lock_guard<std::mutex> lock(mutex);
    links.push_back(std::make_unique<FriendsController::Link>());
    return links.back().get();
}

} // namespace

FriendsController::FriendsController(CDistributedGandryClient* client, UsersViewController* view,
                                     ParticipantsArray* listedFriendsArray, QObject* parent)
    : QObject(parent), client(client), listedFriends(listedFriendsArray), link(newLink()) {
    link->model = this;
    client->setFriendUpdateCallback(&FriendsController::FriendUpdateCallback, link);
    friendsViewController = view;
    if (friendsViewController) {
        friendsViewController->setDatasource(this);
    }
    viewOfflineValue = Settings::sharedSettings().friendsViewOffline();
    setNoUsersLabel();
    NotificationCenter::defaultCenter().addObserver(this, Notifications::GandryDisconnected,
                                                    [this](const Notification&) { clearAll(); });
}

FriendsController::~FriendsController() {
    NotificationCenter::defaultCenter().removeObserver(this);
    if (friendsViewController && friendsViewController->datasource() == this) {
        friendsViewController->setDatasource(nullptr);
    }
}

// ---- Loading ----

void FriendsController::clearAll() {
    if (friendsViewController) {
        friendsViewController->clearUsers();
    }
    listedFriends->removeAllParticipants();
    allFriends.removeAllParticipants();
}

void FriendsController::load() {
    clearAll();
    if (client == nullptr) {
        return;
    }
    try {
        CRpcServiceBinding<CGandryClientFriendsService> binding =
            client->getGandryClientFriendsService();
        // A send that throws hands the callback back: the hold frees it then.
        CCallbackHold callback;
        try {
            binding.service->fetchFriends(binding.endPoint, RpcVoid(),
                                          callback.hold(new CRpcStaticNotificationCallback<CFetchFriendsResponse>(
                                              &FriendsController::FetchFriendsCallback, link)));
            callback.sent();
        } catch (...) {
            binding.endPoint->refRelease();
            throw;
        }
        binding.endPoint->refRelease();
    } catch (const QX_Common::CException& exception) {
        appLog(QStringLiteral("Failed to fetch friends: ") + QString::fromStdString(exception.getMessage()));
        displayError(text("ERROR_FAILED_TO_FETCH_FRIENDS"));
    }
}

void FriendsController::FetchFriendsCallback(CFetchFriendsResponse* response, const CRpcClientHandle* handle,
                                             void* context) {
    Link* target = static_cast<Link*>(context);
    if (handle->getResponseCode() != 0 || response == nullptr) {
        MainThread::perform([target]() {
            if (FriendsController* model = target->model) {
                model->displayError(text("ERROR_FAILED_TO_FETCH_FRIENDS"));
            }
        });
        return;
    }
    const RefCountedObjectWrapper wrapper(response);
    MainThread::perform([target, wrapper]() {
        if (FriendsController* model = target->model) {
            model->addFriends(wrapper);
        }
    });
}

void FriendsController::displayError(const QString& message) {
    QWidget* parent = friendsViewController ? friendsViewController->window() : nullptr;
    if (errorAlertView) {
        errorAlertView->deleteLater();
    }
    errorAlertView = AlertView::fromTable(parent, StringsTable, QStringLiteral("ALERT_ERROR_TITLE"), message,
                                          QStringLiteral("ALERT_ERROR_BUTTON_DISMISS"), {});
    AlertView* alert = errorAlertView;
    connect(alert, &AlertView::clickedButtonAtIndex, alert, &QObject::deleteLater);
    alert->show();
}

void FriendsController::addFriends(const RefCountedObjectWrapper& wrapper) {
    const auto* response = wrapper.objectAs<CFetchFriendsResponse>();
    if (!response) {
        return;
    }
    for (const FriendUpdate& update : response->message().update()) {
        addFriendBatch(update.entry(), true);
    }
}

// ---- Changes ----

void FriendsController::listFriend(const FriendPointer& friendRecord) {
    const qsizetype index = listedFriends->addNewParticipant(friendRecord);
    if (friendsViewController) {
        friendsViewController->userAddedAtIndexUpdateAnimated(static_cast<int>(index), true);
    }
}

void FriendsController::unlistAt(qsizetype index) {
    listedFriends->removeParticipantWithIndex(index);
    if (friendsViewController) {
        friendsViewController->userRemovedAtIndexUpdateAnimated(static_cast<int>(index), true);
    }
}

bool FriendsController::qualifiesForList(const Friend& friendRecord) const {
    return friendRecord.friendStatus() == FRIEND_ACCEPTED && (friendRecord.online() || viewOfflineValue);
}

FriendPointer FriendsController::friendAt(const ParticipantsArray& array, qsizetype index) const {
    return qSharedPointerCast<Friend>(array.getParticipantAtIndex(index));
}

void FriendsController::addFriendBatch(const FriendEntry& entry, bool batch) {
    const QString name = QString::fromStdString(entry.name());
    if (allFriends.getParticipantIndexWithName(name) >= 0) {
        // The list holds a friend once: a second entry of the name replaces the first (a push
        // that came between a load's emptying and its answer, say).
        removeFriend(entry);
    }
    auto added = FriendPointer::create(entry);
    const std::optional<QStringList> ignored = Settings::sharedSettings().ignoreList();
    added->setIgnored(ignored && ignored->contains(name));
    allFriends.addNewParticipant(added);
    if (entry.status() == FRIEND_ACCEPTED && (entry.online() || viewOfflineValue)) {
        listFriend(added);
    }
    if (!batch && entry.status() == FRIEND_PENDING) {
        announce("NOTIFICATION_USER_WANTS_FRIEND", AlertsViewController::TypeFriendRequest, {name});
    }
}

void FriendsController::FriendUpdateCallback(CFriendUpdate* update, void* context) {
    Link* target = static_cast<Link*>(context);
    const RefCountedObjectWrapper wrapper(update);
    MainThread::perform([target, wrapper]() {
        if (FriendsController* model = target->model) {
            model->handleUpdateFriend(wrapper);
        }
    });
}

void FriendsController::handleUpdateFriend(const RefCountedObjectWrapper& wrapper) {
    const auto* update = wrapper.objectAs<CFriendUpdate>();
    if (!update) {
        return;
    }
    const FriendUpdate& message = update->message();
    switch (message.update_type()) {
    case FRIEND_UPDATE_ADD:
        addFriendBatch(message.entry(), false);
        break;
    case FRIEND_UPDATE_UPDATE:
        updateFriend(message.entry());
        break;
    case FRIEND_UPDATE_REMOVE:
        removeFriend(message.entry());
        break;
    default:
        break;
    }
    NotificationCenter::defaultCenter().postNotification(Notifications::FriendsArrayChanged);
}

void FriendsController::updateFriend(const FriendEntry& entry) {
    const QString name = QString::fromStdString(entry.name());
    const qsizetype index = allFriends.getParticipantIndexWithName(name);
    if (index < 0) {
        appLog(QStringLiteral("Friend update for a name not on the list ignored"));
        return;
    }
    const FriendPointer updated = friendAt(allFriends, index);
    const std::int32_t previousStatus = updated->friendStatus();
    updated->updateWithFriendEntry(entry);

    // The listed array holds exactly the friends that qualify after the update.
    const qsizetype listedIndex = listedFriends->getParticipantIndexWithName(name);
    const bool qualifies = qualifiesForList(*updated);
    if (qualifies && listedIndex < 0) {
        listFriend(updated);
    } else if (!qualifies && listedIndex >= 0) {
        unlistAt(listedIndex);
    } else if (listedIndex >= 0 && friendsViewController) {
        friendsViewController->userChangedAtIndexUpdateAnimated(static_cast<int>(listedIndex), true);
    }

    // One announcement at most, chosen by the first field the entry carries: a status that
    // changes, then a frequency, then the online flag.
    if (entry.has_status() && entry.status() != previousStatus) {
        if (previousStatus != FRIEND_BLOCKED && entry.status() == FRIEND_ACCEPTED) {
            announce("NOTIFICATION_USER_NOW_FRIEND", AlertsViewController::TypeFriendRequest, {name});
        }
    } else if (entry.has_frequency()) {
        if (updated->online() && updated->frequency() != -1) {
            announce("NOTIFICATION_USER_TUNED", AlertsViewController::TypeFriendTuned,
                     {name, entry.frequency()});
        }
    } else if (entry.has_online()) {
        if (!entry.online()) {
            announce("NOTIFICATION_USER_OFFLINE", AlertsViewController::TypeFriendTuned, {name});
        }
    }
}

void FriendsController::removeFriend(const FriendEntry& entry) {
    const QString name = QString::fromStdString(entry.name());
    const qsizetype index = allFriends.getParticipantIndexWithName(name);
    if (index < 0) {
        appLog(QStringLiteral("Friend removal for a name not on the list ignored"));
        return;
    }
    const qsizetype listedIndex = listedFriends->getParticipantIndexWithName(name);
    if (listedIndex >= 0) {
        unlistAt(listedIndex);
    }
    allFriends.removeParticipantWithIndex(index);
}

void FriendsController::announce(const QString& key, std::int32_t type, const QVariantList& values) {
    if (alerts) {
        // The name and the frequency are values, never part of the format.
        alerts->showAlertMessageType(formatText(StringTable::text(StringsTable, key), values), type);
    }
}

// ---- Offline friends ----

void FriendsController::setViewOffline(bool value) {
    if (value == viewOfflineValue) {
        return;
    }
    viewOfflineValue = value;
    if (value) {
        for (qsizetype i = 0; i < allFriends.count(); ++i) {
            const FriendPointer candidate = friendAt(allFriends, i);
            if (!candidate->online() && candidate->friendStatus() == FRIEND_ACCEPTED &&
                listedFriends->getParticipantIndexWithName(candidate->name()) < 0) {
                listFriend(candidate);
            }
        }
    } else {
        qsizetype index = 0;
        while (index < listedFriends->count()) {
            if (!friendAt(*listedFriends, index)->online()) {
                unlistAt(index);
            } else {
                ++index;
            }
        }
    }
    setNoUsersLabel();
    Settings::sharedSettings().setFriendsViewOffline(value);
}

void FriendsController::setNoUsersLabel() {
    if (friendsViewController) {
        friendsViewController->setEmptyListText(
            text(viewOfflineValue ? "FRIENDS_LIST_NO_FRIENDS_YET" : "FRIENDS_LIST_NO_FRIENDS_ONLINE"));
    }
}

// ---- Lists and rows ----

QList<FriendPointer> FriendsController::friendsWithStatus(std::int32_t status) const {
    QList<FriendPointer> found;
    for (qsizetype i = 0; i < allFriends.count(); ++i) {
        const FriendPointer candidate = friendAt(allFriends, i);
        if (candidate->friendStatus() == status) {
            found << candidate;
        }
    }
    return found;
}

QList<FriendPointer> FriendsController::pendingFriends() const {
    return friendsWithStatus(FRIEND_PENDING);
}
QList<FriendPointer> FriendsController::requestedFriends() const {
    return friendsWithStatus(FRIEND_REQUESTED);
}
QList<FriendPointer> FriendsController::acceptedFriends() const {
    return friendsWithStatus(FRIEND_ACCEPTED);
}
QList<FriendPointer> FriendsController::blockedFriends() const {
    return friendsWithStatus(FRIEND_BLOCKED);
}

void FriendsController::handleFriendIgnoreChange(const FriendPointer& friendRecord) {
    const qsizetype index = listedFriends->getParticipantIndexWithName(friendRecord->name());
    if (index >= 0 && friendsViewController) {
        friendsViewController->userChangedAtIndexUpdateAnimated(static_cast<int>(index), true);
    }
}

int FriendsController::usersListCount(UsersViewController*) {
    return static_cast<int>(listedFriends->count());
}

UsersViewCellInfo FriendsController::usersListCellInfoForColIndexList(int column, int index,
                                                                      UsersViewController*) {
    UsersViewCellInfo info;
    const FriendPointer row = friendAt(*listedFriends, index);
    if (!row) {
        return info;
    }
    info.italic = row->admin();
    if (!row->online()) {
        info.color = Colors::pttGray();
    } else {
        const std::int32_t whisper = row->DNDStatus().whisper_dnd();
        info.color = (whisper == DND_WHISPER_MUTE_FRIENDS || whisper == DND_WHISPER_MUTE)
                         ? Colors::pttFriendsDimmed()
                         : Colors::pttFriends();
    }
    switch (column) {
    case 0:
        info.text = row->name();
        break;
    case 1:
        if (row->online()) {
            info.text = row->frequency() == -1 ? QString("")
                                               : formatText(QStringLiteral("  @%03d"), {row->frequency()});
        } else {
            info.image = QStringLiteral("IndicatorOffline.png");
        }
        break;
    case 2:
        if (row->ignored()) {
            info.image = QStringLiteral("IndicatorIgnoredFriends.png");
        }
        break;
    default:
        break;
    }
    return info;
}

// ---- Shout-outs ----

void FriendsController::sendShoutout(const FriendPointer& friendRecord) {
    if (client == nullptr) {
        return;
    }
    FriendRequest request;
    request.set_username(friendRecord->name().toStdString());
    try {
        CRpcServiceBinding<CGandryClientFriendsService> binding =
            client->getGandryClientFriendsService();
        try {
            binding.service->sendShoutout(binding.endPoint, request, nullptr);
        } catch (...) {
            binding.endPoint->refRelease();
            throw;
        }
        binding.endPoint->refRelease();
    } catch (const QX_Common::CException& exception) {
        // Shout-outs that fail are not reported.
        appLog(QStringLiteral("Failed to send a shout-out: ") +
               QString::fromStdString(exception.getMessage()));
    }
}
