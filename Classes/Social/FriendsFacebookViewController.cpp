#include "Classes/Social/FriendsFacebookViewController.h"

#include "Classes/Services/AlertView.h"
#include "Classes/Services/Colors.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/PendingRequestViewController.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Social/FriendsFacebookViewControllerDelegate.h"
#include "Classes/Social/SocialTableCell.h"
#include "Classes/Social/TellAFriend.h"
#include "Client/CDistributedGandryClient.h"
#include "ClientFacebookService.zelk.h"
#include "FacebookLinkFriends.zelk.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRpcClientHandle.h"
#include "Rpc/CRpcStaticNotificationCallback.h"
#include "ui_FriendsFacebook.h"

#include <QtWidgets/QPushButton>

namespace {

const QString tableName = QStringLiteral("FriendsFacebookViewController");
constexpr int facebookIdAlreadyLinked = 2;

QString text(const char* key) { return StringTable::text(tableName, QLatin1String(key)); }

// The invitation format, read once.
const QString& appRequestsFormat() {
    static const QString format = text("TELL_FRIEND_FACEBOOK_APP_REQUESTS_MESSAGES");
    return format;
}

} // namespace

FriendsFacebookViewController::FriendsFacebookViewController(const TalkScreenHandle& talkScreen,
                                                             QWidget* parent)
    : QWidget(parent), talkScreen(talkScreen), ui(std::make_unique<Ui::FriendsFacebook>()) {
    talkScreen.closeWithTalkScreen(this);
    ui->setupUi(this);
    ui->titleLabel->setText(text("NAVBAR_TITLE"));
    connect(ui->doneButton, &QPushButton::clicked, this, &FriendsFacebookViewController::donePressed);
    bridge = std::make_unique<PendingRequestViewController>(this);
}

FriendsFacebookViewController::~FriendsFacebookViewController() = default;

QListWidget* FriendsFacebookViewController::friendsTableView() const { return ui->friendsTableView; }

void FriendsFacebookViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (viewLoaded) {
        return;
    }
    viewLoaded = true;
    SocialTableCell::style(ui->friendsTableView, Colors::tablesBackground(), Colors::tablesSeparator());
    bridge->setRequestTitle(text("PROCESSING_REQUEST_LABEL"));
    // The call goes out as soon as the screen shows.
    bridge->startInView(this);
}

void FriendsFacebookViewController::donePressed() {
    if (closed) {
        return;
    }
    closed = true;
    if (delegateValue) {
        delegateValue->friendsFacebookViewDismissed();
    }
    ModalPresentation::dismiss(this);
}

void FriendsFacebookViewController::rpcMakeRequest(PendingRequestViewController* request) {
    FacebookLinkFriendsRequest message;
    message.set_facebook_access_token(token.toStdString());
    const bool sent = callService(&CDistributedGandryClient::getClientFacebookService, talkScreen,
                                  [&](CClientFacebookService& service, CRpcEndPoint* endPoint) {
                                      service.linkFriends(endPoint, message, request->notificationCallback());
                                  });
    if (!sent) {
        request->dismiss();
    }
}

void FriendsFacebookViewController::rpcRequestDoneResponseHandle(PendingRequestViewController* request,
                                                                 const RefCountedObjectWrapper& response,
                                                                 const CRpcClientHandle* handle) {
    (void)handle;
    request->dismiss();
    const auto* answer = response.objectAs<CFacebookLinkFriendsResponse>();
    if (!answer || answer->message().matched_friends_size() == 0) {
        delete noFriendsAlert.data();
        noFriendsAlert = AlertView::fromTable(this, tableName, QStringLiteral("ALERT_NO_FACEBOOK_FRIENDS_TITLE"),
                                              text("ALERT_NO_FACEBOOK_FRIENDS_BODY"),
                                              QStringLiteral("ALERT_NO_FACEBOOK_FRIENDS_BUTTON_DISMISS"),
                                              {QStringLiteral("ALERT_NO_FACEBOOK_FRIENDS_BUTTON_INVITE")});
        AlertView* shown = noFriendsAlert;
        connect(shown, &AlertView::clickedButtonAtIndex, this, [this, shown](int index) { alertAnswered(shown, index); });
        shown->show();
    } else {
        matches.clear();
        ui->friendsTableView->clear();
        for (const FacebookFriendEntry& entry : answer->message().matched_friends()) {
            const QString name = QString::fromStdString(entry.username());
            const QString facebookName = QString::fromStdString(entry.facebook_name());
            matches.append(QVariantMap{{QStringLiteral("username"), name}, {QStringLiteral("name"), facebookName}});
            QListWidgetItem* row = SocialTableCell::makeRow(facebookName, name);
            row->setData(SocialTableCell::DetailOnRightRole, true);
            row->setData(SocialTableCell::NameRole, name);
            ui->friendsTableView->addItem(row);
        }
    }
    if (CDistributedGandryClient* linker = talkScreen.gandryClient()) {
        linker->setFacebookLinked(true);
    }
}

void FriendsFacebookViewController::rpcFailedHandle(PendingRequestViewController* request,
                                                    const CRpcClientHandle* handle) {
    (void)request;
    (void)handle;
}

void FriendsFacebookViewController::pendingRequestCancelled(PendingRequestViewController* request) {
    (void)request;
    donePressed();
}

bool FriendsFacebookViewController::rpcCanHandleRemoteExcpetionHandle(PendingRequestViewController* request,
                                                                      const CRpcClientHandle* handle) {
    (void)request;
    if (handle->getRemoteException() != facebookIdAlreadyLinked) {
        return false;
    }
    delete errorAlert.data();
    errorAlert = AlertView::fromTable(this, tableName, QStringLiteral("ALERT_ERROR_TITLE"),
                                      text("ERROR_FACEBOOK_ID_ALREADY_LINKED"), QString(),
                                      {QStringLiteral("ALERT_ERROR_BUTTON_DISMISS")});
    AlertView* shown = errorAlert;
    connect(shown, &AlertView::clickedButtonAtIndex, this, [this, shown](int index) { alertAnswered(shown, index); });
    shown->show();
    return true;
}

void FriendsFacebookViewController::alertAnswered(AlertView* alert, int index) {
    // After a handled remote exception the overlay is still up.
    bridge->dismiss();
    alert->deleteLater();
    if (alert == errorAlert) {
        errorAlert = nullptr;
        donePressed();
    } else if (alert == noFriendsAlert) {
        noFriendsAlert = nullptr;
        if (index != 0) {
            const QString name = username.isNull() ? talkScreen.gandryUsername() : username;
            // The dialog opens once the alert has gone.
            QMetaObject::invokeMethod(
                this,
                [this, name] {
                    TellAFriend::showFacebookAppRequestsWithMessageInViewController(
                        formatText(appRequestsFormat(), {name}), this);
                },
                Qt::QueuedConnection);
        } else {
            donePressed();
        }
    }
}
