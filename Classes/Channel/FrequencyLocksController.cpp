#include "Classes/Channel/FrequencyLocksController.h"

#include "Classes/Services/AppLog.h"
#include "Classes/Services/MainThread.h"
#include "Classes/Services/RefCountedObjectWrapper.h"

#include "AddFrequencyKeyRequest.pb.h"
#include "Client/CDistributedGandryClient.h"
#include "QXThreads/CReleaseOnExit.h"
#include "GandryClientFrequencyLocksService.zelk.h"
#include "GetFrequencyKeysResponse.zelk.h"
#include "LockedFrequencyRequest.pb.h"
#include "QXThreads/CException.h"
#include "RevokeFrequencyKeyRequest.pb.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRpcTypedCallback.h"
#include "RpcVoid.zelk.h"

#include <QtCore/QPointer>

namespace {

// The completion of one call of the controller. It runs on the client's worker thread and
// carries a weak reference to the controller, read on the main thread only: the controller may
// be gone by the time the call ends (the talk screen goes at every sign-out). The call's handle
// owns and deletes it, answered or not.
template <class T> class ControllerCallback : public CRpcTypedCallback<T> {
public:
    using Function = void (*)(T* response, QPointer<FrequencyLocksController> controller);
    ControllerCallback(Function function, FrequencyLocksController* controller)
        : function(function), controller(controller) {}
    void invoke(CRpcClientHandle*) override { function(this->response, controller); }

private:
    Function function;
    QPointer<FrequencyLocksController> controller;
};

void fetchCompleted(CGetFrequencyKeysResponse* response, QPointer<FrequencyLocksController> controller) {
    // The wrapper keeps the response alive until the main thread has used it. The outcome of
    // the call is not looked at: a failed call leaves no keys.
    const RefCountedObjectWrapper wrapper(response);
    MainThread::perform([controller, wrapper] {
        if (controller) {
            controller->_setKeysWithResponse(wrapper);
        }
    });
}

void changeCompleted(CRpcVoid*, QPointer<FrequencyLocksController> controller) {
    // Whatever the outcome, the keys end as the server reports them.
    MainThread::perform([controller] {
        if (controller) {
            controller->fetchKeys();
        }
    });
}

} // namespace

FrequencyLocksController::FrequencyLocksController(QObject* parent) : QObject(parent) {}

FrequencyLocksController::~FrequencyLocksController() = default;

void FrequencyLocksController::reset() { keysValue.clear(); }

void FrequencyLocksController::fetchKeys() {
    reset();
    if (!client) {
        return;
    }
    LockedFrequencyRequest request;
    request.set_frequency(client->getCurrentFrequency());
    try {
        const CRpcServiceBinding<CGandryClientFrequencyLocksService> binding =
            client->getGandryClientFrequencyLocksService();
        CReleaseOnExit endPoint(binding.endPoint);
        binding.service->getFrequencyOwnerKeys(
            binding.endPoint, request, new ControllerCallback<CGetFrequencyKeysResponse>(&fetchCompleted, this));
    } catch (const QX_Common::CException& exception) {
        appLog(QStringLiteral("Unable to fetch the frequency keys: ") + QString::fromStdString(exception.getMessage()));
    }
}

void FrequencyLocksController::setKeysFromResponse(const GetFrequencyKeysResponse* response) {
    keysValue.clear();
    if (response) {
        for (const FrequencyKeyState& state : response->keys()) {
            const FrequencyLocksKey key(state);
            keysValue.insert(key.username(), key);
        }
    }
    emit keysChanged();
}

void FrequencyLocksController::_setKeysWithResponse(const RefCountedObjectWrapper& wrapper) {
    const auto* response = wrapper.objectAs<CGetFrequencyKeysResponse>();
    setKeysFromResponse(response ? &response->message() : nullptr);
}

bool FrequencyLocksController::hasKey(const QString& username) const {
    const auto found = keysValue.constFind(username);
    return found != keysValue.constEnd() && found->status() == 1;
}

namespace {

// Sends one key change; its completion fetches the keys again, whatever the outcome.
template <class TRequest, class TSend>
void sendChange(CDistributedGandryClient* client, FrequencyLocksController* controller, const QString& username,
                TSend send) {
    if (!client) {
        return;
    }
    TRequest request;
    request.set_frequency(client->getCurrentFrequency());
    request.set_participant_name(username.toStdString());
    try {
        const CRpcServiceBinding<CGandryClientFrequencyLocksService> binding =
            client->getGandryClientFrequencyLocksService();
        CReleaseOnExit endPoint(binding.endPoint);
        send(*binding.service, binding.endPoint, request,
             new ControllerCallback<CRpcVoid>(&changeCompleted, controller));
    } catch (const QX_Common::CException& exception) {
        appLog(QStringLiteral("Unable to change a frequency key: ") + QString::fromStdString(exception.getMessage()));
    }
}

} // namespace

void FrequencyLocksController::giveKey(const QString& username) {
    sendChange<AddFrequencyKeyRequest>(
        client, this, username,
        [](CGandryClientFrequencyLocksService& service, CRpcEndPoint* endPoint, const AddFrequencyKeyRequest& request,
           CRpcCallback* callback) { service.addFrequencyKey(endPoint, request, callback); });
}

void FrequencyLocksController::takeKey(const QString& username) {
    sendChange<RevokeFrequencyKeyRequest>(
        client, this, username,
        [](CGandryClientFrequencyLocksService& service, CRpcEndPoint* endPoint,
           const RevokeFrequencyKeyRequest& request,
           CRpcCallback* callback) { service.revokeFrequencyKey(endPoint, request, callback); });
}
