#include "Classes/Services/PendingRequestViewController.h"

#include "Classes/Services/AlertView.h"
#include "Classes/Services/AppLog.h"
#include "Classes/Services/MainThread.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Services/ViewFade.h"
#include "Rpc/CRpcClientHandle.h"
#include "Rpc/CRpcStaticNotificationCallback.h"
#include "ui_PendingRequest.h"

#include <QtCore/QPropertyAnimation>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QWidget>

namespace {

const QString tableName = QStringLiteral("PendingRequestViewController");
const char* const responsePin = "RESPONSE";

using BridgeHandler = void (PendingRequestViewController::*)(const RefCountedObjectWrapper&);

// The callback of one call. Its context is the guarded pointer to the bridge that it carries,
// so that the main thread can tell whether the bridge still exists when the result arrives.
class CPendingRequestNotificationCallback : public CRpcStaticNotificationCallback<CRefCountedObject> {
public:
    explicit CPendingRequestNotificationCallback(PendingRequestViewController* bridge)
        : CRpcStaticNotificationCallback<CRefCountedObject>(&PendingRequestCallback, &guardedBridge),
          guardedBridge(bridge) {}

private:
    // Read on the main thread only; the worker merely hands its address over.
    QPointer<PendingRequestViewController> guardedBridge;
};

} // namespace

PendingRequestViewController::PendingRequestViewController(PendingRequestViewDelegate* delegate,
                                                           const QString& requestTitle, QObject* parent)
    : QObject(parent), title(requestTitle) {
    setDelegate(delegate);
}

PendingRequestViewController::~PendingRequestViewController() {
    stopFade();
    if (alert && alert->isVisible()) {
        // A failure may close the screen, and the bridge with it: the alert stays until the user
        // has read and answered it.
        alert->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        delete alert.data();
    }
    delete overlay.data();
}

PendingRequestViewDelegate* PendingRequestViewController::delegate() const {
    const auto held = theDelegate.lock();
    return held ? *held : nullptr;
}

void PendingRequestViewController::setDelegate(PendingRequestViewDelegate* value) {
    theDelegate = value ? value->guard() : std::weak_ptr<PendingRequestViewDelegate*>();
}

void PendingRequestViewController::setRequestTitle(const QString& value) {
    title = value;
    if (overlay) {
        ui->requestTitleLabel->setText(title);
    }
}

QWidget* PendingRequestViewController::view() {
    if (!overlay) {
        // The previous view went with the view it lay in.
        overlay = new QWidget();
        ui = std::make_unique<Ui::PendingRequest>();
        ui->setupUi(overlay);
        ui->requestTitleLabel->setText(title);
        connect(ui->cancelButton, &QPushButton::clicked, this, &PendingRequestViewController::cancelPressed);
    }
    return overlay;
}

QRect PendingRequestViewController::overlayFrame(const QRect& parentFrame) {
    QRect frame = parentFrame;
    if (frame.y() > 0) {
        frame.setHeight(frame.height() + frame.y());
        frame.moveTop(0);
    }
    return frame;
}

void PendingRequestViewController::startInView(QWidget* parent) {
    QWidget* shown = view();
    ui->requestTitleLabel->setText(title);
    stopFade();
    if (parent) {
        shown->setParent(parent);
        shown->setGeometry(overlayFrame(parent->geometry()));
        shown->show();
        shown->raise();
    } else {
        removeView();
        shown->setGeometry(QRect());
    }
    runningFade = ViewFade::fade(shown, 0.0, 1.0, [this] {
        if (auto* target = liveDelegateFor("request")) {
            target->rpcMakeRequest(this);
        }
    });
}

void PendingRequestViewController::dismiss() {
    if (!overlay) {
        return;
    }
    stopFade();
    const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(overlay->graphicsEffect());
    runningFade = ViewFade::fade(overlay, effect ? effect->opacity() : 1.0, 0.0, [this] { removeView(); });
}

void PendingRequestViewController::dismissSelf() {
    dismiss();
}

void PendingRequestViewController::cancelPressed() {
    // A cycle cancelled while fading in makes no call.
    stopFade();
    removeView();
    if (auto* target = liveDelegateFor("cancel")) {
        target->pendingRequestCancelled(this);
    }
}

void PendingRequestViewController::stopFade() {
    if (QPropertyAnimation* animation = runningFade) {
        runningFade = nullptr;
        // Stopped, the fade never calls its end and deletes itself.
        animation->stop();
    }
}

void PendingRequestViewController::removeView() {
    if (overlay) {
        overlay->hide();
        overlay->setParent(nullptr);
    }
}

PendingRequestViewDelegate* PendingRequestViewController::liveDelegateFor(const char* what) {
    PendingRequestViewDelegate* target = delegate();
    if (!target) {
        appLog(QStringLiteral("RPC request bridge: the screen is gone; ") + QLatin1String(what) +
               QStringLiteral(" dropped"));
    }
    return target;
}

void PendingRequestViewController::rpcFinished(const RefCountedObjectWrapper& wrappedHandle) {
    const auto* handle = wrappedHandle.objectAs<CRpcClientHandle>();
    PendingRequestViewDelegate* target = liveDelegateFor("result");
    if (!target || !handle) {
        removeView();
        return;
    }
    // The board is the handle's own: pinning needs it writable.
    CRefCountedObject* response = const_cast<CRpcClientHandle*>(handle)->getPinBoard()->getObject(responsePin);
    target->rpcRequestDoneResponseHandle(this, RefCountedObjectWrapper(response), handle);
}

void PendingRequestViewController::rpcFailed(const RefCountedObjectWrapper& wrappedHandle) {
    const auto* handle = wrappedHandle.objectAs<CRpcClientHandle>();
    PendingRequestViewDelegate* target = liveDelegateFor("failure");
    if (!target || !handle) {
        removeView();
        return;
    }
    const QPointer<PendingRequestViewController> self(this);
    target->rpcFailedHandle(this, handle);
    if (self) {
        showAlert(QStringLiteral("ALERT_RPC_FAILURE_TITLE"),
                  StringTable::text(tableName, QStringLiteral("ALERT_RPC_FAILURE_BODY")),
                  QStringLiteral("ALERT_RPC_FAILURE_BUTTON"));
    }
}

void PendingRequestViewController::rpcRemoteException(const RefCountedObjectWrapper& wrappedHandle) {
    const auto* handle = wrappedHandle.objectAs<CRpcClientHandle>();
    PendingRequestViewDelegate* target = liveDelegateFor("remote exception");
    if (!target || !handle) {
        removeView();
        return;
    }
    const QPointer<PendingRequestViewController> self(this);
    if (target->rpcCanHandleRemoteExcpetionHandle(this, handle) || !self) {
        return;
    }
    showAlert(QStringLiteral("ALERT_REMOTE_EXCEPTION_TITLE"), getRemoteExceptionDescription(handle->getRemoteException()),
              QStringLiteral("ALERT_REMOTE_EXCEPTION_BUTTON"));
}

void PendingRequestViewController::rpcServerException(const RefCountedObjectWrapper& wrappedHandle) {
    (void)wrappedHandle;
    if (!liveDelegateFor("server exception")) {
        removeView();
        return;
    }
    showAlert(QStringLiteral("ALERT_SERVER_EXCEPTION_TITLE"),
              StringTable::text(tableName, QStringLiteral("ALERT_SERVER_EXCEPTION_BODY")),
              QStringLiteral("ALERT_SERVER_EXCEPTION_BUTTON"));
}

void PendingRequestViewController::showAlert(const QString& titleKey, const QString& message, const QString& buttonKey) {
    delete alert.data();
    QWidget* over = overlay && overlay->parentWidget() ? overlay->window() : nullptr;
    alert = AlertView::fromTable(over, tableName, titleKey, message, buttonKey, {});
    connect(alert, &AlertView::clickedButtonAtIndex, this, [this] {
        if (AlertView* answered = alert) {
            alert = nullptr;
            answered->deleteLater();
        }
        dismissSelf();
    });
    alert->show();
}

const QHash<int, QString>& PendingRequestViewController::getRemoteExceptionDictionary() {
    // UNAUTHORIZED is 1 in every service.
    static const QHash<int, QString> texts{
        {1, StringTable::text(tableName, QStringLiteral("REMOTE_EXCEPTION_UNAUTHORIZED"))},
    };
    return texts;
}

QString PendingRequestViewController::getRemoteExceptionDescription(int code) {
    const QHash<int, QString>& texts = getRemoteExceptionDictionary();
    const auto found = texts.constFind(code);
    return found != texts.constEnd() ? *found : StringTable::text(tableName, QStringLiteral("REMOTE_EXCEPTION_UNKNOWN"));
}

CRpcStaticNotificationCallback<CRefCountedObject>* PendingRequestViewController::notificationCallback() {
    return new CPendingRequestNotificationCallback(this);
}

void PendingRequestCallback(CRefCountedObject* response, const CRpcClientHandle* handle, void* context) {
    if (!handle) {
        return;
    }
    // The handle is the RPC layer's object, handed over read-only; its board is writable.
    auto* call = const_cast<CRpcClientHandle*>(handle);
    BridgeHandler handler = nullptr;
    if (!call->hasError()) {
        // Pinned before the hop, so the response outlives the RPC layer's own callback.
        call->getPinBoard()->pinObject(responsePin, response);
        handler = &PendingRequestViewController::rpcFinished;
    } else {
        switch (call->getResponseCode()) {
        case 1:
            handler = &PendingRequestViewController::rpcFailed;
            break;
        case 2:
            handler = &PendingRequestViewController::rpcRemoteException;
            break;
        case 3:
            handler = &PendingRequestViewController::rpcServerException;
            break;
        default:
            return;
        }
    }
    const auto* bridge = static_cast<const QPointer<PendingRequestViewController>*>(context);
    const RefCountedObjectWrapper wrappedHandle(call);
    // The worker waits until the screen has handled the result.
    MainThread::performAndWait([bridge, handler, wrappedHandle] {
        if (PendingRequestViewController* target = *bridge) {
            (target->*handler)(wrappedHandle);
        } else {
            appLog(QStringLiteral("RPC request bridge: the screen of a call is gone; its result is released"));
        }
    });
}
