#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtWidgets/QWidget>

#include <memory>

class QListWidget;
class QListWidgetItem;
class QPushButton;
class RemoveIgnoresViewControllerDelegate;
class RemoveIgnoresViewControllerRefreshDelegate;
class TalkScreenHandle;
class TalkScreenIgnoreList;
namespace Ui {
class RemoveIgnores;
}

// The ignore list: loaded once from its owner (the talk screen) when the screen first shows;
// the user checks entries and removes them, each through the owner. Texts from the string
// table "RemoveIgnoresViewController". Main thread.
class RemoveIgnoresViewController : public QWidget {
    Q_OBJECT
public:
    explicit RemoveIgnoresViewController(QWidget* parent = nullptr);
    ~RemoveIgnoresViewController() override;

    RemoveIgnoresViewControllerDelegate* delegate() const { return delegateValue; }
    void setDelegate(RemoveIgnoresViewControllerDelegate* value) { delegateValue = value; }
    // Makes the talk screen's ignore list, reached through the handle, the owner of the list.
    void setTalkScreen(const TalkScreenHandle& talkScreen);
    RemoveIgnoresViewControllerRefreshDelegate* refreshDelegate() const { return refreshDelegateValue; }
    void setRefreshDelegate(RemoveIgnoresViewControllerRefreshDelegate* value) { refreshDelegateValue = value; }
    const QList<QVariantMap>& ignoreList() const { return entries; }
    void setIgnoreList(const QList<QVariantMap>& value) { entries = value; }

    void removePressed();
    // Checks or unchecks the row (what tapping it does).
    void toggleRow(int row);
    static QPixmap getAccessoryViewCheckWithFriend(bool isFriend);

    QListWidget* ignoresTable() const;
    QWidget* emptyImage() const;
    QWidget* emptyTextView() const;
    const QStringList& checkedItems() const { return checked; }
    QPushButton* removeButton() const { return removeButtonValue; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void viewDidLoad();
    QListWidgetItem* makeRow(const QVariantMap& entry) const;
    void hideToolbar();

    std::unique_ptr<Ui::RemoveIgnores> ui;
    bool viewLoaded = false;
    QList<QVariantMap> entries;
    QStringList checked;
    RemoveIgnoresViewControllerDelegate* delegateValue = nullptr;
    std::unique_ptr<TalkScreenIgnoreList> talkScreenIgnores;
    RemoveIgnoresViewControllerRefreshDelegate* refreshDelegateValue = nullptr;
    QPointer<QPushButton> removeButtonValue;
};
