#pragma once

#include "Classes/Services/Friend.h"

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <memory>

class FriendsController;
class QListWidget;
class QPushButton;
class SelectFriendsDelegate;
namespace Ui {
class SelectFriends;
}

// The friend picker: the accepted friends as they were when it was made; the user chooses any
// number of them and the select button hands their names, in the order chosen, to the
// delegate. Presented modally. Main thread.
class SelectFriendsViewController : public QWidget {
    Q_OBJECT
public:
    // The friends are those of the given model, else of the talk screen's.
    explicit SelectFriendsViewController(FriendsController* friendsController = nullptr, QWidget* parent = nullptr);
    ~SelectFriendsViewController() override;

    SelectFriendsDelegate* delegate() const { return delegateValue; }
    void setDelegate(SelectFriendsDelegate* value) { delegateValue = value; }

    void selectPressed();
    void cancelPressed();
    // Chooses or unchooses the row (what tapping it does).
    void toggleRow(int row);
    static QPixmap getAccessoryViewCheck();

    QListWidget* friendsTableView() const;
    QPushButton* selectButton() const;
    const QStringList& selectedFriends() const { return selected; }

private:
    std::unique_ptr<Ui::SelectFriends> ui;
    QList<FriendPointer> friends;
    QStringList selected;
    SelectFriendsDelegate* delegateValue = nullptr;
};
