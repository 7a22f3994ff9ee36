#include "tests/Client/ClientTestSupport.h"

#include "FacebookRootCause.pb.h"
#include "GandryClientService.pb.h"
#include "RegisterAuthentication_Facebook.pb.h"
#include "RegisterRequest.pb.h"
#include "RegisterResponse.zelk.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRpcClientHandle.h"
#include "RpcRemoteExceptionPinBoard.pb.h"
#include "tests/support/CLogCapture.h"

#include <gtest/gtest.h>

#include <optional>

using ClientTests::CClientFixture;
using TestPlatform::CScriptedAnswer;

namespace {

enum class EKind { Guest, Account, Facebook };

// Registers with the kind's credentials; the operation's result.
int registerAs(CDistributedGandryClient& client, EKind kind, const std::string& name = "alice",
               const std::string& secret = "s3cret-pw") {
    switch (kind) {
    case EKind::Guest:
        return client.registerGuest("com.orvane.zelk", "", "device-2", "CET", "en_GB", "en", 3600);
    case EKind::Account:
        return client.registerAccount(name, secret, "com.orvane.zelk", "", "device-2", "CET", "en_GB", "en", 3600);
    case EKind::Facebook:
        return client.registerFacebook(secret, "com.orvane.zelk", "", "device-2", "CET", "en_GB", "en", 3600);
    }
    return 0;
}

// The RegisterRequests the control server received, decoded.
std::vector<RegisterRequest> receivedRegistrations(const TestPlatform::CTestPlatform& platform) {
    std::vector<RegisterRequest> found;
    for (const auto& entry : platform.transcript().entries()) {
        if (entry.isRpc && entry.serverIndex == -1 && entry.rpc.messageType == 1 &&
            entry.rpc.service == "GandryClientService" && entry.rpc.method == 0) {
            RegisterRequest request;
            request.ParseFromString(entry.rpc.payload);
            found.push_back(request);
        }
    }
    return found;
}

std::string facebookPinBoard(int rootCause) {
    if (!FacebookRootCause_IsValid(rootCause)) {
        // Field 2018 as a varint, with a value the enumeration does not name.
        return std::string("\x90\x7e", 2) + static_cast<char>(rootCause);
    }
    RpcRemoteExceptionPinBoard pinBoard;
    pinBoard.SetExtension(facebook_root_cause, static_cast<FacebookRootCause>(rootCause));
    return pinBoard.SerializeAsString();
}

CScriptedAnswer scripted(CScriptedAnswer::CAction action, uint32_t code = 0, int rootCause = 0) {
    CScriptedAnswer answer;
    answer.service = "GandryClientService";
    answer.method = 0;
    answer.action = action;
    answer.remoteExceptionCode = code;
    if (rootCause != 0) {
        answer.hasPinBoard = true;
        answer.pinBoard = facebookPinBoard(rootCause);
    }
    return answer;
}

} // namespace

TEST(CDistributedGandryClientRegistration, SuccessfulRegistrationsKeepTheAnswerAndSendTheExactRequest) {
    struct CCase {
        const char* name;
        EKind kind;
        bool linked;
    } cases[] = {{"guest", EKind::Guest, false}, {"account", EKind::Account, true},
                 {"facebook", EKind::Facebook, true}};
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.name);
        TestPlatform::CPlatformOptions options = CClientFixture::quietOptions();
        options.accounts.addAccount("alice", "s3cret-pw", 4242);
        options.accounts.linkFacebook("alice", "s3cret-pw");
        options.minimumFrequency = 10;
        options.maximumFrequency = 500;
        options.defaultFrequency = 42;
        options.whisperCodec = 16;
        CClientFixture fixture(options);
        ASSERT_TRUE(fixture.connect());
        const size_t from = fixture.log.statusCount();
        ASSERT_EQ(registerAs(*fixture.client, test.kind), 1);
        ASSERT_TRUE(fixture.log.waitForStatus(StatusRegistered, from));
        EXPECT_EQ(fixture.log.statuses(), (std::vector<int>{6, 7, 8, 9}));

        CDistributedGandryClient& client = *fixture.client;
        if (test.kind == EKind::Guest) {
            EXPECT_EQ(client.getUsername(), "");
            EXPECT_NE(client.getGandryId(), 0u);
        } else {
            EXPECT_EQ(client.getUsername(), "alice");
            EXPECT_EQ(client.getGandryId(), 4242u);
        }
        EXPECT_EQ(client.getMinimumFrequency(), 10);
        EXPECT_EQ(client.getMaximumFrequency(), 500);
        EXPECT_EQ(client.getDefaultFrequency(), 42);
        EXPECT_EQ(client.getWhisperAudioCodec(), 16);
        EXPECT_EQ(client.isFacebookLinked(), test.linked);
        EXPECT_EQ(client.getFailureCause(), FailureCauseNone);

        const std::vector<RegisterRequest> sent = receivedRegistrations(fixture.platform);
        ASSERT_EQ(sent.size(), 1u);
        RegisterRequest expected;
        expected.set_client_version(11);
        expected.set_bundle_id("com.orvane.zelk");
        expected.mutable_authentication()->set_anonymous(test.kind == EKind::Guest);
        if (test.kind == EKind::Account) {
            expected.mutable_authentication()->set_username("alice");
            expected.mutable_authentication()->set_password("s3cret-pw");
        }
        if (test.kind == EKind::Facebook) {
            expected.mutable_authentication()->MutableExtension(register_authentication_facebook)
                ->set_access_token("s3cret-pw");
        }
        RegisterAuthorization* authorization = expected.mutable_authorization();
        authorization->set_udid("");
        authorization->set_udid2("device-2");
        authorization->set_timezone("CET");
        authorization->set_locale("en_GB");
        authorization->set_language("en");
        authorization->set_offset_from_gmt(3600);
        EXPECT_EQ(sent[0].SerializeAsString(), expected.SerializeAsString()) << sent[0].DebugString();
    }
}

TEST(CDistributedGandryClientRegistration, RefusalsGiveTheirFailureCauses) {
    struct CCase {
        const char* name;
        EKind kind;
        // Sets the refusal up: on the account book, or as a scripted answer.
        std::function<void(TestPlatform::CPlatformOptions&)> accounts;
        std::optional<CScriptedAnswer> script;
        int cause;
    } cases[] = {
        {"wrong password", EKind::Account, nullptr, std::nullopt, FailureCauseUnauthorized},
        {"not active", EKind::Account, [](auto& o) { o.accounts.account("bob")->active = false; }, std::nullopt,
         FailureCauseNotActive},
        {"device banned", EKind::Guest, [](auto& o) { o.accounts.banDevice("device-2"); }, std::nullopt,
         FailureCauseDeviceBanned},
        {"client too old", EKind::Guest, [](auto& o) { o.accounts.setMinimumClientVersion(12); }, std::nullopt,
         FailureCauseClientTooOld},
        {"terms not agreed", EKind::Account, [](auto& o) { o.accounts.account("bob")->agreedToTerms = false; },
         std::nullopt, FailureCauseNotAgreedToTerms},
        {"guests not allowed", EKind::Guest, [](auto& o) { o.accounts.setGuestsAllowed(false); }, std::nullopt,
         FailureCauseUnknown},
        {"facebook bad token", EKind::Facebook, nullptr, std::nullopt, FailureCauseFacebookBadToken},
        {"facebook id not found", EKind::Facebook, [](auto& o) { o.accounts.addFacebookIdentity("s3cret-pw"); },
         std::nullopt, FailureCauseFacebookIdNotFound},
        {"facebook sign-in off", EKind::Facebook,
         [](auto& o) {
             o.accounts.linkFacebook("bob", "s3cret-pw");
             o.accounts.account("bob")->facebookSignIn = false;
         },
         std::nullopt, FailureCauseFacebookAuthMethodInvalid},
        {"unauthorized with another root cause", EKind::Account, nullptr,
         scripted(CScriptedAnswer::CAction::RemoteException, 1, 7), FailureCauseUnauthorized},
        {"unauthorized with root cause 2 on an account", EKind::Account, nullptr,
         scripted(CScriptedAnswer::CAction::RemoteException, 1, 2), FailureCauseFacebookIdNotFound},
        {"state invalid", EKind::Guest, nullptr, scripted(CScriptedAnswer::CAction::RemoteException, 16),
         FailureCauseUnknown},
        {"invalid provisioning", EKind::Guest, nullptr, scripted(CScriptedAnswer::CAction::RemoteException, 7),
         FailureCauseUnknown},
        {"response code 1", EKind::Guest, nullptr, scripted(CScriptedAnswer::CAction::Fail), FailureCauseUnknown},
        {"response code 3", EKind::Guest, nullptr, scripted(CScriptedAnswer::CAction::ServerException),
         FailureCauseUnknown},
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.name);
        TestPlatform::CPlatformOptions options = CClientFixture::quietOptions();
        options.accounts.addAccount("bob", "right-pw", 77);
        if (test.accounts) {
            test.accounts(options);
        }
        CClientFixture fixture(options);
        if (test.script) {
            fixture.platform.scriptAnswer(*test.script);
        }
        ASSERT_TRUE(fixture.connect());
        const size_t from = fixture.log.statusCount();
        // The account cases sign in as bob, with the right password unless the case is about it.
        const std::string password = std::string(test.name) == "wrong password" ? "wrong-pw" : "right-pw";
        ASSERT_EQ(registerAs(*fixture.client, test.kind, "bob", test.kind == EKind::Account ? password : "s3cret-pw"),
                  1);
        ASSERT_TRUE(fixture.log.waitForStatus(StatusRegistrationFailed, from));
        EXPECT_EQ(fixture.log.statuses(), (std::vector<int>{6, 7, 8, 10}));
        EXPECT_EQ(fixture.client->getFailureCause(), test.cause);
        EXPECT_EQ(fixture.client->getGandryId(), 0u);
    }
}

TEST(CDistributedGandryClientRegistration, RegisteringOutsideConnectedSendsNothing) {
    TestSupport::CLogCapture capture;
    CClientFixture fixture;
    struct CCase {
        EKind kind;
        const char* line;
    } cases[] = {{EKind::Guest, "Trying to regsiter guest while not in StatusConnected"},
                 {EKind::Account, "Trying to regsiter zelk while not in StatusConnected"},
                 {EKind::Facebook, "Trying to regsiter facebook while not in StatusConnected"}};
    // Before connecting, and once registered.
    for (const CCase& test : cases) {
        EXPECT_EQ(registerAs(*fixture.client, test.kind), 0);
        EXPECT_TRUE(capture.waitFor(test.line));
    }
    ASSERT_TRUE(fixture.registerGuest());
    const std::vector<int> registered = fixture.log.statuses();
    for (const CCase& test : cases) {
        EXPECT_EQ(registerAs(*fixture.client, test.kind), 0);
    }
    EXPECT_EQ(fixture.log.statuses(), registered);
    EXPECT_EQ(receivedRegistrations(fixture.platform).size(), 1u);
}

TEST(CDistributedGandryClientRegistration, AResponseWhileNotRegisteringIsDropped) {
    TestSupport::CLogCapture capture;
    CClientFixture fixture;
    ASSERT_TRUE(fixture.registerGuest());
    const uint32_t id = fixture.client->getGandryId();
    const std::vector<int> before = fixture.log.statuses();

    CRegisterResponse response;
    response.message().set_gandry_id(id + 1);
    response.message().set_username("intruder");
    CConnectionRpcEndPoint* endPoint = new CConnectionRpcEndPoint(fixture.client->getControlConnectionId());
    CRpcClientHandle* handle = new CRpcClientHandle(endPoint, 99, nullptr);
    endPoint->refRelease();
    fixture.client->handleRegisterResponse(&response, handle);
    handle->refRelease();

    EXPECT_TRUE(capture.waitFor("Received RegisterResponse while not registering"));
    EXPECT_EQ(fixture.log.statuses(), before);
    EXPECT_EQ(fixture.client->getGandryId(), id);
    EXPECT_EQ(fixture.client->getUsername(), "");
}

TEST(CDistributedGandryClientRegistration, AnAnswerWithoutTheFacebookPartKeepsTheAppsFlag) {
    CClientFixture fixture;
    fixture.client->setFacebookLinked(true);
    ASSERT_TRUE(fixture.registerGuest());
    EXPECT_TRUE(fixture.client->isFacebookLinked());
}

TEST(CDistributedGandryClientRegistration, SecretsNeverReachTheLog) {
    TestSupport::CLogCapture capture;
    for (EKind kind : {EKind::Account, EKind::Facebook}) {
        TestPlatform::CPlatformOptions options = CClientFixture::quietOptions();
        options.accounts.addAccount("carol", "Pa55-word-xyz", 5);
        CClientFixture fixture(options);
        // A refusal too: its log lines must not carry the request either.
        fixture.platform.scriptAnswer(scripted(CScriptedAnswer::CAction::ServerException));
        ASSERT_TRUE(fixture.connect());
        ASSERT_EQ(registerAs(*fixture.client, kind, "carol", "Pa55-word-xyz"), 1);
        ASSERT_TRUE(fixture.log.waitForStatus(StatusRegistrationFailed));
        fixture.client->disconnect();
        ASSERT_TRUE(fixture.connect());
        ASSERT_EQ(registerAs(*fixture.client, kind, "carol", "Pa55-word-xyz"), 1);
        fixture.log.waitForStatus(kind == EKind::Account ? StatusRegistered : StatusRegistrationFailed, 4);
    }
    EXPECT_EQ(capture.text().find("Pa55-word-xyz"), std::string::npos);
}

TEST(CDistributedGandryClientRegistration, AnAnswerThatCannotBeReadFailsTheRegistration) {
    struct CCase {
        const char* name;
        uint32_t method;
        std::string payload;
    } cases[] = {
        {"required fields missing", 0, std::string()},
        {"another method's answer", 3, std::string()},
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.name);
        CClientFixture fixture;
        CScriptedAnswer silence = scripted(CScriptedAnswer::CAction::NeverAnswer);
        fixture.platform.scriptAnswer(silence);
        ASSERT_TRUE(fixture.connect());
        ASSERT_EQ(registerAs(*fixture.client, EKind::Guest), 1);
        uint32_t requestId = 0;
        ASSERT_TRUE(fixture.platform.transcript().waitFor(
            [&](const TestPlatform::CTranscriptEntry& entry) {
                if (entry.isRpc && entry.rpc.service == "GandryClientService" && entry.rpc.messageType == 1) {
                    requestId = entry.rpc.requestId;
                    return true;
                }
                return false;
            },
            ClientTests::WAIT));
        // A success code with an answer that is not a RegisterResponse of this call.
        using TestPlatform::CWireFormat;
        const std::string response = CWireFormat::encodeRpcResponse("GandryClientService", requestId, test.method, 0,
                                                                    0, nullptr, test.payload);
        ASSERT_TRUE(fixture.platform.sendRawBytes(
            fixture.latestControlConnection(),
            CWireFormat::frame(CWireFormat::transportMessage(CWireFormat::typeReliable, CWireFormat::flagRpc, 1,
                                                             response))));
        ASSERT_TRUE(fixture.log.waitForStatus(StatusRegistrationFailed));
        EXPECT_EQ(fixture.client->getFailureCause(), FailureCauseUnknown);
        EXPECT_EQ(fixture.client->getGandryId(), 0u);
    }
}
