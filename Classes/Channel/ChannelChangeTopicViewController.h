#pragma once

#include "Classes/Channel/ChannelScreenSupport.h"
#include "Classes/Services/URLRequestViewControllerDelegate.h"
#include "Classes/WebPage/DismissableNavigationViewController.h"

#include <QtCore/QPointer>

#include <memory>

#include "Classes/Services/AlertView.h"
class QLineEdit;
class URLRequestViewController;

// The topic of a frequency, read and written through the web API with the account's
// credentials: read when the screen opens, written by the return key (an empty topic only
// after the user confirms it). Main thread.
class ChannelChangeTopicViewController : public DismissableNavigationViewController,
                                        public URLRequestViewControllerDelegate {
    Q_OBJECT
public:
    explicit ChannelChangeTopicViewController(QWidget* parent = nullptr);
    ~ChannelChangeTopicViewController() override;

    // Set before the screen is shown.
    int frequency() const { return frequencyValue; }
    void setFrequency(int value) { frequencyValue = value; }
    bool fetching() const { return fetchingValue; }

    void doSaveRequest();
    // The topic field's return key: whether the return is allowed.
    bool topicFieldShouldReturn();

    int implementedMethods() const override { return Failed | Cancelled | AttachView; }
    void URLRequestSuccessful(const QJsonValue& result) override;
    void URLRequestFailed(const QString& message) override;
    void URLRequestCancelled() override;
    void URLRequestAttachView(QWidget* progressView) override;

    QLineEdit* topicField() const { return field; }
    AlertView* blankTopicAlert() const { return blankAlert; }
    AlertView* failureAlert() const { return failedAlert; }
    URLRequestViewController* requestController() const { return runner.get(); }
    // The parameters of both scripts as the settings hold them now; the write adds the topic.
    QList<QPair<QString, QString>> requestParameters(bool withTopic) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void start();
    void blankTopicAnswered(int index);

    int frequencyValue = 0;
    bool fetchingValue = false;
    bool started = false;
    QLineEdit* field = nullptr;
    std::shared_ptr<URLRequestViewController> runner;
    QPointer<AlertView> blankAlert;
    QPointer<AlertView> failedAlert;
};
