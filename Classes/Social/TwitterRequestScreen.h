#pragma once

#include "Classes/Services/AlertView.h"
#include "Classes/Services/PendingRequestViewDelegate.h"
#include "Classes/Social/TwitterEngine.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class PendingRequestViewController;

// What both Twitter screens share: the request bridge used only as the overlay over the screen
// while the Twitter client works (no RPC is made through it), the client of the current
// attempt, and the failure alert. Main thread.
class TwitterRequestScreen : public QWidget, public PendingRequestViewDelegate, public TwitterEngineDelegate {
    Q_OBJECT
public:
    ~TwitterRequestScreen() override;

    // The bridge's results never come: no RPC is made.
    void rpcRequestDoneResponseHandle(PendingRequestViewController* bridge, const RefCountedObjectWrapper& response,
                                      const CRpcClientHandle* handle) override;
    void rpcFailedHandle(PendingRequestViewController* bridge, const CRpcClientHandle* handle) override;

    // The failure report: dismisses the overlay and shows the failure alert (the service's
    // "error" text from a JSON body, the body itself when it is not JSON, or the error's
    // description, filled into the screen's "ALERT_REQUEST_FAILURE_BODY" by the safe formatter).
    void requestFailed(const QString& identifier, const TwitterError& error) override;

    AlertView* failureAlert() const { return failureAlertView; }
    PendingRequestViewController* pendingRequest() const { return bridge.get(); }
    TwitterEngine* twitterEngine() const { return engine.get(); }

protected:
    // The overlay's title is the table's "PROCESSING_REQUEST".
    explicit TwitterRequestScreen(const QString& table, QWidget* parent = nullptr);
    // A new client for an attempt, with the configured consumer key and secret.
    TwitterEngine& newEngine();
    // Runs when the failure alert has been dismissed.
    virtual void failureAlertDismissed() {}

    const QString table;
    std::unique_ptr<TwitterEngine> engine;
    std::unique_ptr<PendingRequestViewController> bridge;

private:
    QPointer<AlertView> failureAlertView;
};
