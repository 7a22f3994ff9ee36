// Registration of the user with the control server.

#include "Client/CCallbackHold.h"
#include "Client/CDistributedGandryClient.h"
#include "QXThreads/CReleaseOnExit.h"
#include "Client/CRequestTicket.h"

#include "Client/CAudioBroadcastReceiverService.h"
#include "FacebookRootCause.pb.h"
#include "GandryClientService.zelk.h"
#include "QXThreads/CException.h"
#include "QXThreads/CLogger.h"
#include "RegisterAuthentication_Facebook.pb.h"
#include "RegisterRequest.pb.h"
#include "RegisterResponse.zelk.h"
#include "RegisterResponse_Channels.pb.h"
#include "RegisterResponse_FacebookExtension.pb.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRpcClientHandle.h"
#include "Rpc/CRpcObjectNotificationCallback.h"
#include "RpcRemoteExceptionPinBoard.zelk.h"

namespace {

int failureCauseOf(const CRpcClientHandle* handle) {
    switch (handle->getRemoteException()) {
    case GandryClientServiceExceptionCode::UNAUTHORIZED: {
        const CRpcRemoteExceptionPinBoard* pinBoard = handle->getExceptionPinBoard();
        if (pinBoard != nullptr && pinBoard->message().HasExtension(facebook_root_cause)) {
            switch (pinBoard->message().GetExtension(facebook_root_cause)) {
            case FACEBOOK_SIGNIN_FAILED_BAD_TOKEN:
                return FailureCauseFacebookBadToken;
            case FACEBOOK_SIGNIN_FAILED_FACEBOOK_ID_NOT_FOUND:
                return FailureCauseFacebookIdNotFound;
            case FACEBOOK_SIGNIN_FAILED_AUTH_METHOD_INVALID:
                return FailureCauseFacebookAuthMethodInvalid;
            default:
                break;
            }
        }
        return FailureCauseUnauthorized;
    }
    case GandryClientServiceExceptionCode::NOT_ACTIVE:
        return FailureCauseNotActive;
    case GandryClientServiceExceptionCode::DEVICE_BANNED:
        return FailureCauseDeviceBanned;
    case GandryClientServiceExceptionCode::CLIENT_TOO_OLD:
        return FailureCauseClientTooOld;
    case GandryClientServiceExceptionCode::NOT_AGREED_TO_TERMS:
        return FailureCauseNotAgreedToTerms;
    default:
        return FailureCauseUnknown;
    }
}

} // namespace

int CDistributedGandryClient::registerGuest(const std::string& bundleId, const std::string& udid,
                                            const std::string& udid2, const std::string& timezone,
                                            const std::string& locale, const std::string& language,
                                            int offsetFromGmt) {
    return sendRegisterRequest("guest", nullptr, nullptr, nullptr, bundleId, udid, udid2, timezone, locale, language,
                               offsetFromGmt);
}

int CDistributedGandryClient::registerAccount(const std::string& name, const std::string& password,
                                              const std::string& bundleId, const std::string& udid,
                                              const std::string& udid2, const std::string& timezone,
                                              const std::string& locale, const std::string& language,
                                              int offsetFromGmt) {
    return sendRegisterRequest("zelk", &name, &password, nullptr, bundleId, udid, udid2, timezone, locale, language,
                               offsetFromGmt);
}

int CDistributedGandryClient::registerFacebook(const std::string& accessToken, const std::string& bundleId,
                                               const std::string& udid, const std::string& udid2,
                                               const std::string& timezone, const std::string& locale,
                                               const std::string& language, int offsetFromGmt) {
    return sendRegisterRequest("facebook", nullptr, nullptr, &accessToken, bundleId, udid, udid2, timezone, locale,
                               language, offsetFromGmt);
}

int CDistributedGandryClient::sendRegisterRequest(const char* kind, const std::string* name,
                                                  const std::string* password, const std::string* accessToken,
                                                  const std::string& bundleId, const std::string& udid,
                                                  const std::string& udid2, const std::string& timezone,
                                                  const std::string& locale, const std::string& language,
                                                  int offsetFromGmt) {
    const std::string kindWord = kind;
    CLock lock(clientMutex);
    if (currentStatus != StatusConnected) {
        lock.unlock();
        CLogger::getInstance()->log(2, "Trying to regsiter " + kindWord + " while not in StatusConnected");
        return 0;
    }
    const uint32_t number = ++registrationNumber;
    setStatus(lock, StatusRegistering);
    const CConnectionId controlId = controlConnectionId;
    CGandryClientService* service = gandryClientService;
    lock.unlock();

    try {
        RegisterRequest request;
        request.set_client_version(CLIENT_VERSION);
        request.set_bundle_id(bundleId);
        RegisterAuthentication* authentication = request.mutable_authentication();
        authentication->set_anonymous(name == nullptr && accessToken == nullptr);
        if (name != nullptr) {
            authentication->set_username(*name);
            authentication->set_password(*password);
        }
        if (accessToken != nullptr) {
            authentication->MutableExtension(register_authentication_facebook)->set_access_token(*accessToken);
        }
        RegisterAuthorization* authorization = request.mutable_authorization();
        authorization->set_udid(udid);
        authorization->set_udid2(udid2);
        authorization->set_timezone(timezone);
        authorization->set_locale(locale);
        authorization->set_language(language);
        authorization->set_offset_from_gmt(offsetFromGmt);

        auto* endPoint = new CConnectionRpcEndPoint(controlId);
        CReleaseOnExit endPointHold(endPoint);
        auto* ticket = new CRequestTicket(number);
        CReleaseOnExit ticketHold(ticket);
        CCallbackHold callback;
        service->clientRegister(
            endPoint, request,
            callback.hold(new CRpcObjectNotificationCallback<CDistributedGandryClient, CRegisterResponse>(
                this, &CDistributedGandryClient::handleTicketedRegisterResponse, ticket)));
        callback.sent();
        lock.lock();
        if (number == registrationNumber && currentStatus == StatusRegistering) {
            scheduleTimeout(timeouts.registerMilliseconds, ticket,
                            &CDistributedGandryClient::registrationTimedOut);
        }
        return 1;
    } catch (const QX_Common::CException& exception) {
        // The exception's text names what failed, never the request's content.
        CLogger::getInstance()->log(2, "Failed to send " + kindWord + " RegisterRequest: " + exception.getMessage());
        lock.lock();
        setStatus(lock, StatusRegistrationFailed);
        return 0;
    }
}

void CDistributedGandryClient::handleTicketedRegisterResponse(CRegisterResponse* response,
                                                              const CRpcClientHandle* handle,
                                                              CRefCountedObject* context) {
    {
        std::lock_guard<std::mutex> lock(clientMutex);
        const auto* ticket = static_cast<const CRequestTicket*>(context);
        cancelTimeout(ticket);
        if (ticket == nullptr || ticket->number != registrationNumber) {
            // An earlier registration's answer: the latest one is still awaited.
            CLogger::getInstance()->log(2, "Received RegisterResponse while not registering");
            return;
        }
    }
    handleRegisterResponse(response, handle);
}

void CDistributedGandryClient::handleRegisterResponse(CRegisterResponse* response, const CRpcClientHandle* handle) {
    CLock lock(clientMutex);
    if (currentStatus != StatusRegistering) {
        lock.unlock();
        CLogger::getInstance()->log(2, "Received RegisterResponse while not registering");
        return;
    }
    if (handle->hasError() || response == nullptr) {
        // A failure without a remote code (also an answer that could not be read) gives -1.
        failureCause = failureCauseOf(handle);
        setStatus(lock, StatusRegistrationFailed);
        return;
    }
    const RegisterResponse& message = response->message();
    username = message.username();
    gandryId = message.gandry_id();
    const RegisterResponse_ChannelsExtension& channels = message.GetExtension(register_response_channels);
    minimumFrequency = static_cast<int32_t>(channels.minimum_frequency());
    maximumFrequency = static_cast<int32_t>(channels.maximum_frequency());
    defaultFrequency = static_cast<int32_t>(channels.default_frequency());
    whisperAudioCodec = channels.whisper_audio_codec();
    if (message.HasExtension(register_response_facebook)) {
        facebookLinked = message.GetExtension(register_response_facebook).facebook_linked();
    }
    CAudioBroadcastReceiverService* receiver = broadcastReceiver;
    const uint32_t participantId = gandryId;
    lock.unlock();
    if (receiver != nullptr) {
        receiver->setParticipantId(participantId);
    }
    lock.lock();
    setStatus(lock, StatusRegistered);
}
