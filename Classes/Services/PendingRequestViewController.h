#pragma once

#include "Classes/Services/PendingRequestViewDelegate.h"
#include "Classes/Services/RefCountedObjectWrapper.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtCore/QString>

#include <memory>

class AlertView;
class CRefCountedObject;
class CRpcClientHandle;
class QPropertyAnimation;
class QWidget;
template <class T> class CRpcStaticNotificationCallback;
namespace Ui {
class PendingRequest;
}

// The RPC request bridge of one screen: a fading overlay laid over the screen while one call is
// outstanding. It asks the screen to make the call once the overlay is visible, brings the
// call's outcome back on the main thread, and reports failures with its own alerts. A screen
// makes one bridge when it is made and uses it for every call, one at a time. Main thread,
// except PendingRequestCallback.
class PendingRequestViewController : public QObject {
    Q_OBJECT
public:
    // The delegate is not owned; it is no longer told anything once it is destroyed.
    explicit PendingRequestViewController(PendingRequestViewDelegate* delegate, const QString& requestTitle = QString(),
                                          QObject* parent = nullptr);
    ~PendingRequestViewController() override;

    // Lays the overlay over the parent view (or nowhere, with no parent), fades it in, then asks
    // the delegate to make its call.
    void startInView(QWidget* parent);
    // The callback of the one stub call the screen makes in rpcMakeRequest; the RPC layer owns
    // it from then on. A new one for every call.
    CRpcStaticNotificationCallback<CRefCountedObject>* notificationCallback();
    // Fades the overlay out and removes it: the screen calls it when it has its result.
    void dismiss();
    // The same, after one of the bridge's own failure alerts.
    void dismissSelf();
    // The overlay's cancel control: removes the overlay at once and tells the delegate. The
    // call is not cancelled; its result still reaches the delegate.
    void cancelPressed();

    QString requestTitle() const { return title; }
    void setRequestTitle(const QString& value);
    PendingRequestViewDelegate* delegate() const;
    void setDelegate(PendingRequestViewDelegate* value);

    // The result handlers, on the main thread, each with the call's handle wrapped.
    void rpcFinished(const RefCountedObjectWrapper& handle);
    void rpcFailed(const RefCountedObjectWrapper& handle);
    void rpcRemoteException(const RefCountedObjectWrapper& handle);
    void rpcServerException(const RefCountedObjectWrapper& handle);

    // The localised text of a remote exception code.
    static QString getRemoteExceptionDescription(int code);
    static const QHash<int, QString>& getRemoteExceptionDictionary();

    // The overlay's frame inside a parent view with the given frame: the parent's frame with
    // a positive vertical origin moved to 0 and added to the height.
    static QRect overlayFrame(const QRect& parentFrame);

    // The overlay view (made on first use; owned by the bridge, or by the view it lies in).
    QWidget* view();
    // The failure alert on show, null when none is.
    AlertView* failureAlert() const { return alert; }

private:
    void showAlert(const QString& titleKey, const QString& message, const QString& buttonKey);
    // Removes the overlay view from its parent at once.
    void removeView();
    void stopFade();
    // The delegate, or null after logging when it is gone.
    PendingRequestViewDelegate* liveDelegateFor(const char* what);

    std::weak_ptr<PendingRequestViewDelegate*> theDelegate;
    QString title;
    std::unique_ptr<Ui::PendingRequest> ui;
    QPointer<QWidget> overlay;
    QPointer<QPropertyAnimation> runningFade;
    QPointer<AlertView> alert;
};

// The function of every bridge's notification callback: runs on the client's worker thread
// with the call's response and handle, pins a successful response on the handle under
// "RESPONSE", and runs the handler for the response code on the main thread while the worker
// waits. The context is the bridge's guarded pointer, so a result for a bridge that is gone is
// released and logged.
void PendingRequestCallback(CRefCountedObject* response, const CRpcClientHandle* handle, void* context);
