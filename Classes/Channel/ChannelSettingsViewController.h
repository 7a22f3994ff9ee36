#pragma once

#include "Classes/Channel/ChannelAdminsViewController.h"
#include "Classes/Channel/ChannelScreenSupport.h"
#include "Classes/Channel/FrequencyBanListViewController.h"
#include "Classes/Services/PendingRequestViewDelegate.h"
#include "Classes/WebPage/DismissableNavigationViewController.h"

#include "ChannelAdminAttributes.pb.h"
#include "SetChannelAdminAttributesRequest.pb.h"
#include "SetFrequencyLockingStateRequest.pb.h"

#include <QtCore/QPointer>

#include <memory>

#include "Classes/Services/AlertView.h"
class PendingRequestViewController;
class QCheckBox;
class QLineEdit;
class QPushButton;
namespace Ui {
class ChannelSettings;
}

// The settings of the tuned frequency for its owner: on opening it loads the lock state, the
// admin attributes, the admins and the bans one call after the other; the lock and the floor
// time (or listen-only) are changed locally and sent by Save, only what changed. Buttons lead
// to the keys, the key holders' announcement, the admins, the ban list, the topic and help.
// Main thread.
class ChannelSettingsViewController : public DismissableNavigationViewController,
                                      public PendingRequestViewDelegate,
                                      public ChannelAdminsViewControllerDelegate,
                                      public FrequencyBanListViewControllerDelegate {
    Q_OBJECT
public:
    explicit ChannelSettingsViewController(const TalkScreenLinks& links, QWidget* parent = nullptr);
    ~ChannelSettingsViewController() override;

    void savePressed();
    void locksPressed();
    void listenOnlySwitchChanged();
    // The floor-time field's return key: whether the return is allowed.
    bool floorTimeFieldShouldReturn();
    void manageKeysButtonPressed();
    void announcementButtonPressed();
    void manageAdminsPressed();
    void manageFrequencyBansPressed();
    void changeTopicPressed();
    void helpPressed();
    // The channel settings' help page, presented modally over the navigation of the screen (over
    // the screen itself when it is not on one), which it covers until its Done.
    static void presentHelp(QWidget* from);

    void channelAdminsCountChanged(int count) override;
    void channelBansCountChanged(int count) override;

    void rpcMakeRequest(PendingRequestViewController* bridge) override;
    void rpcRequestDoneResponseHandle(PendingRequestViewController* bridge, const RefCountedObjectWrapper& response,
                                      const CRpcClientHandle* handle) override;
    void rpcFailedHandle(PendingRequestViewController* bridge, const CRpcClientHandle* handle) override;
    bool rpcCanHandleRemoteExcpetionHandle(PendingRequestViewController*, const CRpcClientHandle*) override {
        return false;
    }
    void pendingRequestCancelled(PendingRequestViewController* bridge) override;

    int operation() const { return operationValue; }
    int defaultFloorTime() const { return defaultFloorTimeValue; }
    const SetChannelAdminAttributesRequest& setFrequencyAttributesRequest() const { return attributesRequest; }
    const SetFrequencyLockingStateRequest& setFrequencyLockingRequest() const { return lockingRequest; }
    PendingRequestViewController* requestController() const { return bridge.get(); }
    QPushButton* saveButtonItem() const;
    QCheckBox* lockSwitch() const;
    QCheckBox* listenOnlySwitch() const;
    QLineEdit* floorTimeField() const;
    QPushButton* manageAdminsButton() const;
    QPushButton* manageBansButton() const;
    // The invalid floor-time alert on show, if any.
    AlertView* invalidFloorTimeAlert() const { return floorTimeAlert; }

    // Whether the text is a floor time the screen accepts: exactly the decimal form of a number
    // from 5 to 999.
    static bool isValidFloorTime(const QString& text);

private:
    void start();
    void showFloorTime(int floorTime);
    void recordFloorTime(int value);
    void setCount(QPushButton* button, const QString& title, int count);

    TalkScreenLinks links;
    std::unique_ptr<Ui::ChannelSettings> ui;
    std::unique_ptr<PendingRequestViewController> bridge;
    QString manageAdminsTitle;
    QString manageBansTitle;
    int defaultFloorTimeValue = 0;
    SetChannelAdminAttributesRequest attributesRequest;
    SetFrequencyLockingStateRequest lockingRequest;
    int operationValue = 0;
    QPointer<AlertView> floorTimeAlert;
};
