// The platform's web API over HTTPS: its scripts change the account book the control server signs
// in with and the topics the broadcast servers tell; mails go to the mailbox; pages and 404s.

#include "tests/tools/testplatform/PlatformTestSupport.h"

#include "BroadcastNodeUpdateRequest.pb.h"
#include "BroadcastServerTuneResponse.pb.h"
#include "GandryClientService.pb.h"
#include "tools/testplatform/http/CHttpMessage.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <regex>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

using namespace TestPlatformTests;

namespace {

struct CReply {
    int status = 0;
    std::string contentType;
    std::string body;
};

// One GET over TLS, the platform's CA trusted and its address checked.
CReply get(TestPlatform::CTestPlatform& platform, const std::string& target) {
    CReply reply;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(context, platform.caFile().c_str(), nullptr);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval timeout{20, 0};
    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(platform.webPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    SSL* ssl = SSL_new(context);
    SSL_set1_host(ssl, "127.0.0.1");
    SSL_set_fd(ssl, descriptor);
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && SSL_connect(ssl) == 1) {
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        SSL_write(ssl, request.data(), static_cast<int>(request.size()));
        std::string text;
        char buffer[4096];
        for (int count; (count = SSL_read(ssl, buffer, sizeof(buffer))) > 0;) {
            text.append(buffer, static_cast<std::size_t>(count));
        }
        const std::size_t headEnd = text.find("\r\n\r\n");
        if (text.compare(0, 9, "HTTP/1.1 ") == 0 && headEnd != std::string::npos) {
            reply.status = std::stoi(text.substr(9, 3));
            const std::size_t type = text.find("Content-Type: ");
            if (type < headEnd) {
                reply.contentType = text.substr(type + 14, text.find("\r\n", type) - type - 14);
            }
            reply.body = text.substr(headEnd + 4);
        }
    }
    SSL_free(ssl);
    ::close(descriptor);
    SSL_CTX_free(context);
    return reply;
}

struct CMail {
    std::string address;
    std::string subject;
    std::string text;
};

class WebApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestPlatform::CPlatformOptions options;
        options.log = false;
        options.mailbox = [this](const std::string& address, const std::string& subject, const std::string& text) {
            std::lock_guard<std::mutex> lock(mailMutex);
            mails.push_back(CMail{address, subject, text});
        };
        platform = startedPlatform("account alice s3cret email=alice@example.org\n"
                                   "account bob secret2\n"
                                   "owner alice 300\n",
                                   options);
    }

    std::string script(const std::string& nameAndQuery) { return get(*platform, "/zelk_app/" + nameAndQuery).body; }

    std::vector<CMail> mailsSoFar() {
        std::lock_guard<std::mutex> lock(mailMutex);
        return mails;
    }

    uint32_t registrationCode(const std::string& username, const std::string& password) {
        CRawPlatformClient client(platform->caFile(), platform->controlPort());
        const auto answer = client.call(controlService, 0, accountRequest(username, password));
        return answer ? (answer->responseCode == 0 ? 0 : answer->remoteExceptionCode) : 9999;
    }

    std::mutex mailMutex;
    std::vector<CMail> mails;
    std::unique_ptr<TestPlatform::CTestPlatform> platform;
};

const std::string succeeded = R"({"status":"success","result":{}})";

std::string failedWith(const std::string& code) {
    return R"({"status":"failure","error":")" + code + "\"}";
}

TEST_F(WebApiTest, SignUpMakesAnInactiveAccountThatTheMailedLinkActivates) {
    EXPECT_EQ(succeeded, script("ValidateUsernameAndPassword.php?username=carol&password=pa55word"));
    EXPECT_FALSE(platform->account("carol")) << "validating creates nothing";
    ASSERT_EQ(succeeded, script("Signup.php?username=carol&password=pa55word&email=carol%40example.org"));
    ASSERT_TRUE(platform->account("carol"));
    EXPECT_FALSE(platform->account("carol")->active);
    EXPECT_EQ("carol@example.org", platform->account("carol")->email);
    EXPECT_EQ(GandryClientServiceExceptionCode::NOT_ACTIVE, registrationCode("carol", "pa55word"));

    ASSERT_EQ(1u, mailsSoFar().size());
    const CMail mail = mailsSoFar()[0];
    EXPECT_EQ("carol@example.org", mail.address);
    std::smatch link;
    ASSERT_TRUE(std::regex_search(mail.text, link, std::regex("https://127\\.0\\.0\\.1:([0-9]+)(/zelk_app/Activate\\.php\\?\\S+)")))
        << mail.text;
    EXPECT_EQ(std::to_string(platform->webPort()), link[1].str());
    EXPECT_EQ(200, get(*platform, "/zelk_app/Activate.php?username=carol&code=wrong").status);
    EXPECT_FALSE(platform->account("carol")->active) << "a wrong code activates nothing";

    // The activation mail again: a new link, and the old one no longer works.
    ASSERT_EQ(succeeded, script("ResendActivation.php?username=&email=carol%40example.org"));
    ASSERT_EQ(2u, mailsSoFar().size());
    const std::string again = mailsSoFar()[1].text;
    std::smatch second;
    ASSERT_TRUE(std::regex_search(again, second, std::regex("/zelk_app/Activate\\.php\\?\\S+")));
    get(*platform, link[2].str());
    EXPECT_FALSE(platform->account("carol")->active);
    const CReply page = get(*platform, second.str());
    EXPECT_NE(std::string::npos, page.body.find("Account activated")) << page.body;
    EXPECT_TRUE(platform->account("carol")->active);
    EXPECT_EQ(0u, registrationCode("carol", "pa55word"));
}

TEST_F(WebApiTest, SignUpRefusesNamesPasswordsAndAddressesItDoesNotTake) {
    const struct Case {
        const char* query;
        const char* error;
    } cases[] = {
        {"username=abc&password=pa55word&email=a%40b.c", "USERNAME_INVALID"},
        {"username=abcdefghi&password=pa55word&email=a%40b.c", "USERNAME_INVALID"},
        {"username=ab%20cd&password=pa55word&email=a%40b.c", "USERNAME_INVALID"},
        {"username=alice&password=pa55word&email=a%40b.c", "USERNAME_EXISTS"},
        {"username=dave&password=short&email=a%40b.c", "PASSWORD_INVALID"},
        {"username=dave&password=pa55word&email=nobody", "EMAIL_INVALID"},
        {"username=dave&password=pa55word&email=", "EMAIL_INVALID"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.query);
        EXPECT_EQ(failedWith(each.error), script(std::string("Signup.php?") + each.query));
    }
    EXPECT_FALSE(platform->account("dave"));
    EXPECT_TRUE(mailsSoFar().empty());
}

TEST_F(WebApiTest, PasswordAndAddressChangesNeedTheCurrentPasswordAndChangeTheAccount) {
    EXPECT_EQ(failedWith("AUTHENTICATION_FAILED"),
              script("ChangePassword.php?username=alice&password=wrong&newpassword=n3wpass"));
    EXPECT_EQ(failedWith("PASSWORD_INVALID"), script("ChangePassword.php?username=alice&password=s3cret&newpassword=n3w"));
    ASSERT_EQ(succeeded, script("ChangePassword.php?username=alice&password=s3cret&newpassword=n3w%20pass"));
    EXPECT_EQ(GandryClientServiceExceptionCode::UNAUTHORIZED, registrationCode("alice", "s3cret"));
    EXPECT_EQ(0u, registrationCode("alice", "n3w pass"));

    EXPECT_EQ(failedWith("AUTHENTICATION_FAILED"),
              script("ChangeEmail.php?username=alice&password=s3cret&newemail=new%40example.org"));
    ASSERT_EQ(succeeded, script("ChangeEmail.php?username=alice&password=n3w%20pass&newemail=new%40example.org"));
    EXPECT_EQ("new@example.org", platform->account("alice")->email);

    // The reminder goes to the new address, and an address without an account is answered alike.
    const std::size_t before = mailsSoFar().size();
    EXPECT_EQ(succeeded, script("RequestSendUsernameAndPassword.php?email=new%40example.org"));
    ASSERT_EQ(before + 1, mailsSoFar().size());
    EXPECT_EQ("new@example.org", mailsSoFar().back().address);
    EXPECT_NE(std::string::npos, mailsSoFar().back().text.find("alice"));
    EXPECT_EQ(succeeded, script("RequestSendUsernameAndPassword.php?email=alice%40example.org"));
    EXPECT_EQ(before + 1, mailsSoFar().size()) << "nothing goes to an address without an account";
}

TEST_F(WebApiTest, TheOwnersTopicReachesTheTunedAndTheTuneAnswers) {
    const std::unique_ptr<CParticipant> listener = tunedParticipant(*platform, accountRequest("bob", "secret2"), 300);
    ASSERT_TRUE(listener);
    const std::string account = "authtype=ZELK&fbtoken=&udid=&frequency=300&";
    EXPECT_EQ(failedWith("NOT_AUTHORIZED"),
              script("Purchase/SetChannelTopic.php?" + account + "username=bob&password=secret2&topic=mine"));
    EXPECT_EQ(failedWith("AUTHENTICATION_FAILED"),
              script("Purchase/SetChannelTopic.php?" + account + "username=alice&password=no&topic=mine"));
    ASSERT_EQ(succeeded, script("Purchase/SetChannelTopic.php?" + account +
                                "username=alice&password=s3cret&topic=Caf%C3%A9%20%26%20talk"));
    const auto update = listener->broadcast->waitForCall(clientBroadcastService, 0);
    ASSERT_TRUE(update) << "the tuned participants learn the topic";
    EXPECT_EQ(300u, parsed<BroadcastNodeUpdateRequest>(update->payload).node_id());
    EXPECT_EQ("Café & talk", parsed<BroadcastNodeUpdateRequest>(update->payload).attributes().topic());
    EXPECT_EQ(R"({"status":"success","result":{"topic":"Café & talk"}})",
              script("Purchase/GetChannelTopic.php?" + account + "username=alice&password=s3cret"));

    const std::unique_ptr<CParticipant> later = tunedParticipant(*platform, accountRequest("alice", "s3cret"), 300);
    ASSERT_TRUE(later);
    EXPECT_EQ("Café & talk", platform->topic(300));
}

TEST_F(WebApiTest, AbuseReportsAreRecordedAndUnknownScriptsAndPagesAnswer404) {
    ASSERT_EQ(succeeded, script("ReportAbuse.php?authtype=ZELK&username=alice&password=s3cret&fbtoken=&"
                                "abusingUsername=bob&admin=0&abuserAdmin=1&frequency=300&source=PublicMode"));
    EXPECT_EQ(failedWith("AUTHENTICATION_FAILED"),
              script("ReportAbuse.php?authtype=ZELK&username=alice&password=x&abusingUsername=bob"));
    const auto reports = platform->abuseReports();
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ("alice", reports[0].reporter);
    EXPECT_EQ("bob", reports[0].abuser);
    EXPECT_EQ(300u, reports[0].frequency);
    EXPECT_EQ("PublicMode", reports[0].source);
    EXPECT_TRUE(reports[0].abuserAdmin);
    EXPECT_FALSE(reports[0].reporterAdmin);

    EXPECT_EQ(404, get(*platform, "/zelk_app/NoSuchScript.php?a=b").status);
    EXPECT_EQ(404, get(*platform, "/nothing/here").status);
    const struct Page {
        const char* target;
        const char* title;
    } pages[] = {
        {"/zelk_app/inapp_start.php?source=settings&destination=help&lang=en", "<h1>Help</h1>"},
        {"/zelk_app/inapp_start.php?source=settings&destination=feedback&zelkversion=%3Cb%3E", "&lt;b&gt;"},
        {"/terms", "<h1>Terms of use</h1>"},
        {"/privacy", "<h1>Privacy</h1>"},
    };
    for (const Page& each : pages) {
        SCOPED_TRACE(each.target);
        const CReply page = get(*platform, each.target);
        EXPECT_EQ(200, page.status);
        EXPECT_EQ("text/html; charset=utf-8", page.contentType);
        EXPECT_NE(std::string::npos, page.body.find(each.title)) << page.body;
    }
}

TEST(HttpMessageTest, ReadsTheRequestAndDecodesItsQuery) {
    const std::string bytes = "GET /zelk_app/a.php?x=a%20b&y=x%26y&z=1+2&bad=%zz&n HTTP/1.1\r\n"
                              "Host: h\r\nContent-Length: 3\r\n\r\nabcNEXT";
    std::size_t at = 0;
    const auto request = TestPlatform::readHttpRequest([&](std::size_t count) {
        const std::string part = bytes.substr(at, count);
        at += part.size();
        return part;
    });
    ASSERT_TRUE(request);
    EXPECT_EQ("GET", request->method);
    EXPECT_EQ("/zelk_app/a.php", request->path);
    EXPECT_EQ("abc", request->body);
    EXPECT_EQ("h", request->headers.at("host"));
    const std::map<std::string, std::string> expected = {
        {"x", "a b"}, {"y", "x&y"}, {"z", "1 2"}, {"bad", "%zz"}, {"n", ""}};
    EXPECT_EQ(expected, request->parameters());

    for (const std::string& refused : {std::string("GET / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n"),
                                       std::string("GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n"),
                                       std::string(70000, 'a'), std::string("GET / HTTP/1.1\r\n")}) {
        std::size_t offset = 0;
        EXPECT_FALSE(TestPlatform::readHttpRequest([&](std::size_t count) {
            const std::string part = refused.substr(offset, count);
            offset += part.size();
            return part;
        }));
    }
}

} // namespace
