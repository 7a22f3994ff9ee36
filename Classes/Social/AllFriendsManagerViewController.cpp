#include "Classes/Social/AllFriendsManagerViewController.h"

#include "Classes/Account/FacebookWrapper.h"
#include "Classes/Services/ActionSheet.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/Colors.h"
#include "Classes/Services/FriendsController.h"
#include "Classes/Talk/AlertsViewController.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/NavigationController.h"
#include "Classes/Services/NavigationItem.h"
#include "Classes/Services/NotificationCenter.h"
#include "Classes/Services/PendingRequestViewController.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Social/FriendsFacebookViewController.h"
#include "Classes/Social/FriendsLookupViewController.h"
#include "Classes/Social/FriendsManagerViewController.h"
#include "Classes/Social/RemoveIgnoresViewController.h"
#include "Classes/Social/SocialTableCell.h"
#include "Classes/Social/TalkScreenAccess.h"
#include "Classes/Social/TellAFriend.h"
#include "Client/CDistributedGandryClient.h"
#include "GandryClientFriendsService.zelk.h"
#include "FriendRequest.pb.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRpcStaticNotificationCallback.h"
#include "ui_AllFriendsManager.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QPushButton>

namespace {

const QString tableName = QStringLiteral("AllFriendsManagerViewController");

QString text(const char* key) { return StringTable::text(tableName, QLatin1String(key)); }

// The invitation formats, read once.
const QString& invitationFormat(const char* key) {
    static const QString sms = text("TELL_FRIEND_SMS_BODY");
    static const QString email = text("TELL_FRIEND_EMAIL_BODY");
    static const QString appRequests = text("TELL_FRIEND_FACEBOOK_APP_REQUESTS_MESSAGES");
    const QLatin1String name(key);
    return name == QLatin1String("TELL_FRIEND_SMS_BODY")     ? sms
           : name == QLatin1String("TELL_FRIEND_EMAIL_BODY") ? email
                                                             : appRequests;
}

// The number of new entries since the user last looked: none while the stored count is unset.
int badgeFor(int count, int lastSeen) { return lastSeen != -1 && lastSeen < count ? count - lastSeen : 0; }

// The link button's rounded background: its own colour, corner radius 8, with a reflection on
// the upper half.
QPixmap roundedBackground(const QSize& size, const QColor& colour) {
    QPixmap picture(size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), size), 8, 8);
    painter.fillPath(shape, colour);
    painter.setClipPath(shape);
    painter.fillRect(QRectF(0, 0, size.width(), size.height() / 2.0), QColor(255, 255, 255, 50));
    return picture;
}

} // namespace

AllFriendsManagerViewController::AllFriendsManagerViewController(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::AllFriendsManager>()),
      ignoresDelegateValue(TalkScreenAccess::ignoreListOwner()) {
    ui->setupUi(this);
    NavigationItem* item = NavigationItem::of(this);
    item->setTitle(text("NAVBAR_TITLE"));
    NotificationCenter::defaultCenter().addObserver(this, Notifications::FriendsArrayChanged,
                                                    [this](const Notification&) { friendsArrayChanged(); });
    connect(ui->mainTableView, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* row) { selectRow(ui->mainTableView->row(row)); });
    connect(ui->linkToFacebookButton, &QPushButton::clicked, this,
            &AllFriendsManagerViewController::linkToFacebookPressed);
}

// The wrapper drops a delegate that is destroyed.
AllFriendsManagerViewController::~AllFriendsManagerViewController() { NotificationCenter::defaultCenter().removeObserver(this); }

QWidget* AllFriendsManagerViewController::mainTableView() const { return ui->mainTableView; }
QPushButton* AllFriendsManagerViewController::linkToFacebookButton() const { return ui->linkToFacebookButton; }
QWidget* AllFriendsManagerViewController::linkToFacebookBackground() const { return ui->linkToFacebookBackground; }

void AllFriendsManagerViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!viewLoaded) {
        viewLoaded = true;
        viewDidLoad();
    }
}

void AllFriendsManagerViewController::viewDidLoad() {
    auto* add = new QPushButton(QStringLiteral("+"));
    add->setObjectName(QStringLiteral("addButton"));
    connect(add, &QPushButton::clicked, this, &AllFriendsManagerViewController::addPressed);
    NavigationController* navigation = NavigationController::of(this);
    // Inside its own container the left of the bar is free; pushed elsewhere it holds the back
    // button.
    if (navigation && !navigation->viewControllers().isEmpty() && navigation->viewControllers().first() == this) {
        NavigationItem::of(this)->setLeftBarButton(add);
    } else {
        NavigationItem::of(this)->setRightBarButton(add);
    }
    SocialTableCell::style(ui->mainTableView, Colors::tablesBackground(), Colors::tablesSeparator());
    requestControllerValue = std::make_unique<PendingRequestViewController>(this);

    QPushButton* link = ui->linkToFacebookButton;
    const QColor own = link->palette().color(QPalette::Button);
    const QPixmap background = roundedBackground(link->size().expandedTo(QSize(40, 30)), own);
    link->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: white; "
                                       "font-weight: bold; }"));
    link->setIcon(QIcon());
    QPalette palette = link->palette();
    palette.setBrush(QPalette::Button, background);
    link->setPalette(palette);
    ui->linkToFacebookBackground->setPixmap(background);
    const bool linked = facebookLinked();
    link->setHidden(linked);
    ui->linkToFacebookBackground->setHidden(linked);
    friendsArrayChanged();
}

bool AllFriendsManagerViewController::facebookLinked() const {
    return friendsControllerValue && friendsControllerValue->gandryClient() &&
           friendsControllerValue->gandryClient()->isFacebookLinked();
}

QPixmap AllFriendsManagerViewController::getAccessoryView() {
    return SocialTableCell::image(QStringLiteral("FriendsDisclosureArrow.png"));
}

QPixmap AllFriendsManagerViewController::getGrayAccessoryView() {
    return SocialTableCell::image(QStringLiteral("GrayDisclosureArrow.png"));
}

void AllFriendsManagerViewController::friendsArrayChanged() {
    sectionsValue.clear();
    Settings& settings = Settings::sharedSettings();
    const int accepted = friendsControllerValue ? static_cast<int>(friendsControllerValue->acceptedFriends().size()) : 0;
    const int pending = friendsControllerValue ? static_cast<int>(friendsControllerValue->pendingFriends().size()) : 0;
    const QColor badgeColour = QColor::fromRgbF(0.783f, 0.783f, 0.783f, 1.0f);
    const struct {
        const char* key;
        int badge;
    } records[] = {
        {"MY_FRIENDS", badgeFor(accepted, settings.friendsLastFriendsCount())},
        {"BLOCKED_FRIENDS", 0},
        {"INCOMING_REQUESTS", badgeFor(pending, settings.friendsLastPendingCount())},
        {"OUTGOING_REQUESTS", 0},
    };
    for (const auto& record : records) {
        sectionsValue.append(QVariantMap{{QStringLiteral("text"), text(record.key)},
                                         {QStringLiteral("badge"), record.badge},
                                         {QStringLiteral("badgeColoe"), badgeColour}});
    }

    ui->mainTableView->clear();
    for (const QVariantMap& record : sectionsValue) {
        QListWidgetItem* row = SocialTableCell::makeRow(record.value(QStringLiteral("text")).toString());
        row->setData(SocialTableCell::BadgeRole, record.value(QStringLiteral("badge")));
        row->setData(SocialTableCell::BadgeColorRole, record.value(QStringLiteral("badgeColoe")));
        row->setData(SocialTableCell::AccessoryRole, getAccessoryView());
        ui->mainTableView->addItem(row);
    }
    QListWidgetItem* ignores = SocialTableCell::makeRow(text("IGNORE_LIST"));
    ignores->setData(SocialTableCell::AccessoryRole, getGrayAccessoryView());
    ui->mainTableView->addItem(ignores);
}

void AllFriendsManagerViewController::selectRow(int row) {
    NavigationController* navigation = NavigationController::of(this);
    if (row >= RowFriends && row <= RowOutgoing) {
        if (row == RowFriends && friendsControllerValue) {
            Settings::sharedSettings().setFriendsLastFriendsCount(
                static_cast<int>(friendsControllerValue->acceptedFriends().size()));
            friendsArrayChanged();
        } else if (row == RowIncoming && friendsControllerValue) {
            Settings::sharedSettings().setFriendsLastPendingCount(
                static_cast<int>(friendsControllerValue->pendingFriends().size()));
            friendsArrayChanged();
        }
        auto* list = new FriendsManagerViewController();
        list->setFriendsController(friendsControllerValue);
        list->setFriendsType(row);
        if (navigation) {
            navigation->pushViewController(list);
        }
    } else if (row == RowIgnoreList) {
        auto* ignores = new RemoveIgnoresViewController();
        ignores->setDelegate(ignoresDelegateValue);
        ignores->setRefreshDelegate(this);
        if (navigation) {
            navigation->pushViewController(ignores);
        }
    }
}

QWidget* AllFriendsManagerViewController::parentViewController() const {
    NavigationController* navigation = NavigationController::of(this);
    return navigation ? static_cast<QWidget*>(navigation) : parentWidget();
}

void AllFriendsManagerViewController::addPressed() {
    QStringList buttons{QStringLiteral("ACTION_SHEET_SEARCH_ZELK"), QStringLiteral("ACTION_SHEET_INVITE_FACEBOOK"),
                        QStringLiteral("ACTION_SHEET_INVITE_EMAIL")};
    if (TellAFriend::hasSms()) {
        buttons << QStringLiteral("ACTION_SHEET_INVITE_SMS");
    }
    delete addSheetValue.data();
    addSheetValue = ActionSheet::fromTable(tableName, QString(), buttons, QStringLiteral("ACTION_SHEET_CANCEL"));
    connect(addSheetValue, &ActionSheet::clickedButtonAtIndex, this, &AllFriendsManagerViewController::addSheetAnswered);
    addSheetValue->showInView(this);
}

void AllFriendsManagerViewController::addSheetAnswered(int index) {
    const bool withSms = addSheetValue && addSheetValue->numberOfButtons() > 4;
    const QVariantList name{currentUsernameValue};
    switch (index) {
    case 0: {
        auto* lookup = new FriendsLookupViewController();
        QStringList excluded;
        if (friendsControllerValue) {
            const ParticipantsArray& everyone = friendsControllerValue->friendsArray();
            for (qsizetype at = 0; at < everyone.count(); ++at) {
                excluded << everyone.getParticipantAtIndex(at)->name();
            }
            lookup->setGandryClient(friendsControllerValue->gandryClient());
        }
        lookup->setExcludedParticipants(excluded);
        lookup->setDelegate(this);
        search = lookup;
        // Over the whole navigation, its bar included.
        ModalPresentation::present(parentViewController(), lookup);
        break;
    }
    case 1:
        TellAFriend::showFacebookAppRequestsWithMessageInViewController(
            formatText(invitationFormat("TELL_FRIEND_FACEBOOK_APP_REQUESTS_MESSAGES"), name), parentViewController());
        break;
    case 2:
        TellAFriend::showEmailWithBodyInViewController(formatText(invitationFormat("TELL_FRIEND_EMAIL_BODY"), name),
                                                       parentViewController());
        break;
    case 3:
        // Without the text-message row, index 3 is the cancel button.
        if (withSms) {
            TellAFriend::showSmsWithBodyInViewController(formatText(invitationFormat("TELL_FRIEND_SMS_BODY"), name),
                                                         parentViewController());
        }
        break;
    default:
        break;
    }
}

void AllFriendsManagerViewController::friendsLookupDidSelectFriendUsername(const QString& username) {
    requestedFriend = username;
    delete addFriendAlert.data();
    addFriendAlert = AlertView::fromTable(
        this, tableName, QStringLiteral("ALERT_CONFIRM_FRIEND_REQUEST_TITLE"),
        formatText(text("ALERT_CONFIRM_FRIEND_REQUEST_BODY"), {username}),
        QStringLiteral("ALERT_CONFIRM_FRIEND_REQUEST_BUTTON_CANCEL"), {QStringLiteral("ALERT_CONFIRM_FRIEND_REQUEST_BUTTON_REQUEST")});
    connect(addFriendAlert, &AlertView::clickedButtonAtIndex, this, &AllFriendsManagerViewController::addFriendAnswered);
    addFriendAlert->show();
}

void AllFriendsManagerViewController::addFriendAnswered(int index) {
    if (AlertView* answered = addFriendAlert) {
        addFriendAlert = nullptr;
        answered->deleteLater();
    }
    if (index == 1 && requestControllerValue) {
        requestControllerValue->setRequestTitle(QString());
        requestControllerValue->startInView(search ? search.data() : this);
    }
}

void AllFriendsManagerViewController::rpcMakeRequest(PendingRequestViewController* bridge) {
    CDistributedGandryClient* client = friendsControllerValue ? friendsControllerValue->gandryClient() : nullptr;
    if (!client) {
        return;
    }
    FriendRequest request;
    request.set_username(requestedFriend.toStdString());
    CRpcServiceBinding<CGandryClientFriendsService> binding = client->getGandryClientFriendsService();
    binding.service->requestFriend(binding.endPoint, request, bridge->notificationCallback());
    binding.endPoint->refRelease();
}

void AllFriendsManagerViewController::rpcRequestDoneResponseHandle(PendingRequestViewController* bridge,
                                                                   const RefCountedObjectWrapper& response,
                                                                   const CRpcClientHandle* handle) {
    (void)response;
    (void)handle;
    bridge->dismiss();
    dismissSearch();
}

void AllFriendsManagerViewController::rpcFailedHandle(PendingRequestViewController* bridge,
                                                      const CRpcClientHandle* handle) {
    (void)bridge;
    (void)handle;
    dismissSearch();
}

void AllFriendsManagerViewController::pendingRequestCancelled(PendingRequestViewController* bridge) { (void)bridge; }

void AllFriendsManagerViewController::dismissSearch() {
    if (QWidget* shown = search) {
        // The bridge's overlay lies in the search screen: it moves out before the screen goes.
        if (requestControllerValue && requestControllerValue->view()->parentWidget() == shown) {
            requestControllerValue->view()->setParent(this);
            requestControllerValue->view()->setGeometry(rect());
        }
        search = nullptr;
        ModalPresentation::dismiss(shown);
    }
}

void AllFriendsManagerViewController::ignoreListChanged() {
    // The ignore-list row has no count of its own; the rows are drawn again.
    friendsArrayChanged();
}

void AllFriendsManagerViewController::linkToFacebookPressed() { linkFacebook(); }

void AllFriendsManagerViewController::linkFacebook() {
    FacebookWrapper* wrapper = FacebookWrapper::sharedWrapper();
    wrapper->setDelegate(this);
    if (wrapper->isSessionValid()) {
        facebookWrapperDidLogin();
    } else {
        wrapper->authorize({QStringLiteral("offline_access")});
    }
}

void AllFriendsManagerViewController::facebookWrapperDidLogin() {
    auto* facebookFriends = new FriendsFacebookViewController();
    facebookFriends->setFacebookAccessToken(Settings::sharedSettings().facebookAccessToken());
    facebookFriends->setDelegate(this);
    if (friendsControllerValue) {
        facebookFriends->setGandryClient(friendsControllerValue->gandryClient());
    }
    facebookFriends->setGandryUsername(currentUsernameValue);
    ModalPresentation::present(parentViewController(), facebookFriends);
}

void AllFriendsManagerViewController::friendsFacebookViewDismissed() {
    const bool linked = facebookLinked();
    ui->linkToFacebookButton->setHidden(linked);
    ui->linkToFacebookBackground->setHidden(linked);
}

void AllFriendsManagerViewController::linkFacebookHelp() {
    delete linkFacebookHelpAlert.data();
    linkFacebookHelpAlert = AlertView::fromTable(
        this, tableName, QStringLiteral("ALERT_CONFIRM_FACEBOOK_LINK_TITLE"), text("ALERT_CONFIRM_FACEBOOK_LINK_BODY"),
        QStringLiteral("ALERT_CONFIRM_FACEBOOK_LINK_BUTTON_CANCEL"), {QStringLiteral("ALERT_CONFIRM_FACEBOOK_LINK_BUTTON_REQUEST")});
    connect(linkFacebookHelpAlert, &AlertView::clickedButtonAtIndex, this,
            &AllFriendsManagerViewController::linkFacebookHelpAnswered);
    linkFacebookHelpAlert->show();
}

void AllFriendsManagerViewController::linkFacebookHelpAnswered(int index) {
    if (AlertView* answered = linkFacebookHelpAlert) {
        linkFacebookHelpAlert = nullptr;
        answered->deleteLater();
    }
    if (index == 1) {
        linkFacebook();
    } else {
        Settings::sharedSettings().clearEventNamed(QStringLiteral("linkFacebookOnetime"));
    }
}
