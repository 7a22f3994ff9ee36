#include "Classes/Social/SelectFriendsViewController.h"

#include "Classes/Services/AlertView.h"
#include "Classes/Services/FriendsController.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/TalkScreenHandle.h"
#include "Classes/Social/SelectFriendsDelegate.h"
#include "Classes/Social/SocialTableCell.h"
#include "Classes/Talk/AlertsViewController.h"
#include "ui_SelectFriends.h"

#include <QtWidgets/QPushButton>

SelectFriendsViewController::SelectFriendsViewController(FriendsController* friendsController, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::SelectFriends>()) {
    ui->setupUi(this);
    FriendsController* model =
        friendsController ? friendsController : TalkScreenHandle::current().friendsController();
    // A snapshot: later friend updates do not change the picker.
    if (model) {
        friends = model->acceptedFriends();
    }
    SocialTableCell::style(ui->friendsTableView, QColor::fromRgbF(0.0784f, 0.0784f, 0.0784f, 1.0f), QColor(Qt::black));
    for (const FriendPointer& friendRecord : friends) {
        const bool facebook = friendRecord->friendType() == Friend::FriendTypeFacebook;
        QListWidgetItem* row = SocialTableCell::makeRow(friendRecord->name());
        row->setData(SocialTableCell::TitleColorRole, QColor::fromRgbF(0.4f, 0.4f, 0.4f, 1.0f));
        SocialTableCell::setImage(row, facebook ? QStringLiteral("FriendsFacebookIcon.png")
                                                : QStringLiteral("FriendsZelkIcon.png"));
        ui->friendsTableView->addItem(row);
    }
    ui->selectButton->setEnabled(false);
    connect(ui->selectButton, &QPushButton::clicked, this, &SelectFriendsViewController::selectPressed);
    connect(ui->cancelButton, &QPushButton::clicked, this, &SelectFriendsViewController::cancelPressed);
    connect(ui->friendsTableView, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* row) { toggleRow(ui->friendsTableView->row(row)); });
}

SelectFriendsViewController::~SelectFriendsViewController() = default;

QListWidget* SelectFriendsViewController::friendsTableView() const { return ui->friendsTableView; }
QPushButton* SelectFriendsViewController::selectButton() const { return ui->selectButton; }

QPixmap SelectFriendsViewController::getAccessoryViewCheck() {
    return SocialTableCell::image(QStringLiteral("FriendsCheckMark.png"));
}

void SelectFriendsViewController::toggleRow(int row) {
    if (row < 0 || row >= friends.size()) {
        return;
    }
    const QString name = friends.at(row)->name();
    if (!selected.removeOne(name)) {
        selected.append(name);
    }
    ui->selectButton->setEnabled(!selected.isEmpty());
    ui->friendsTableView->item(row)->setData(SocialTableCell::AccessoryRole,
                                             selected.contains(name) ? QVariant(getAccessoryViewCheck()) : QVariant());
}

void SelectFriendsViewController::selectPressed() {
    if (delegateValue) {
        delegateValue->selectFriendsSelectionMade(selected);
    }
    cancelPressed();
}

void SelectFriendsViewController::cancelPressed() { ModalPresentation::dismiss(this); }
