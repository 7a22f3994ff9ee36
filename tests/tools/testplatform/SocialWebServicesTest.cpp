// The platform's loopback Facebook and Twitter: the login page signs named test users in with
// tokens the control server accepts, the Graph and REST answers, the dialogs, and Twitter's
// signed sign-in, posts and follows against the platform's accounts.

#include "tests/tools/testplatform/PlatformTestSupport.h"

#include "tools/testplatform/CAccountBook.h"
#include "tools/testplatform/COAuthSignature.h"
#include "tools/testplatform/CSocialServer.h"
#include "tools/testplatform/CSocialWebServices.h"

#include "FacebookRootCause.pb.h"
#include "RegisterResponse.pb.h"
#include "RpcRemoteExceptionPinBoard.pb.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace TestPlatformTests;
using TestPlatform::CHttpAnswer;
using TestPlatform::CHttpRequest;
using TestPlatform::COAuthSignature;

namespace {

CHttpRequest get(const std::string& target) {
    CHttpRequest request;
    request.method = "GET";
    request.target = target;
    request.path = target.substr(0, target.find('?'));
    request.query = target.find('?') == std::string::npos ? std::string() : target.substr(target.find('?') + 1);
    return request;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class SocialWebServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform = startedPlatform("account alice s3cret id=42 facebook=FILE-TOKEN facebook-name=Alice_Example\n"
                                   "account bob pw facebook-name=Bob_Example\n"
                                   "account carol pw\n");
        services = std::make_unique<TestPlatform::CSocialWebServices>(*platform);
    }
    void TearDown() override {
        services.reset();
        platform.reset();
    }

    TestPlatform::CFacebookService& facebook() { return services->facebook(); }
    TestPlatform::CTwitterService& twitter() { return services->twitter(); }

    std::string loginQuery() const {
        const std::string id = TestPlatform::CFacebookService::defaultAppId;
        return "client_id=" + id + "&redirect_uri=fb" + id + "%3A%2F%2Fauthorize&scope=offline_access";
    }
    // The token that the login page's answer hands to the app; empty when it hands none.
    std::string loginAs(const std::string& name) {
        const CHttpAnswer answer = facebook().answer(get("/www/dialog/oauth/login?" + loginQuery() + "&user=" + name));
        const std::string prefix = "replace(\"fb" + std::string(TestPlatform::CFacebookService::defaultAppId) +
                                   "://authorize#access_token=";
        const std::size_t at = answer.body.find(prefix);
        if (answer.status != 200 || at == std::string::npos) {
            return std::string();
        }
        const std::size_t start = at + prefix.size();
        const std::size_t end = answer.body.find("&expires_in=0\"", start);
        return end == std::string::npos ? std::string() : answer.body.substr(start, end - start);
    }
    std::optional<TestPlatform::CRpcWireMessage> registerWith(const RegisterRequest& request) {
        CRawPlatformClient client(platform->caFile(), platform->controlPort());
        EXPECT_TRUE(client.isConnected()) << client.error();
        return client.call(controlService, 0, request);
    }

    std::unique_ptr<TestPlatform::CTestPlatform> platform;
    std::unique_ptr<TestPlatform::CSocialWebServices> services;
};

TEST_F(SocialWebServicesTest, TheLoginPageTakesOnlyTheAppsOwnRedirectAndNamesTheAccounts) {
    const CHttpAnswer page = facebook().answer(get("/www/dialog/oauth?" + loginQuery()));
    EXPECT_EQ(200, page.status);
    EXPECT_TRUE(contains(page.body, "<form id=\"login\"")) << page.body;
    EXPECT_TRUE(contains(page.body, "alice, bob, carol")) << page.body;
    const CHttpAnswer elsewhere =
        facebook().answer(get("/www/dialog/oauth?client_id=201407150042&redirect_uri=https%3A%2F%2Fevil.test%2F"));
    EXPECT_EQ(400, elsewhere.status);
    EXPECT_FALSE(contains(elsewhere.body, "evil.test"));
    const CHttpAnswer otherApp = facebook().answer(
        get("/www/dialog/oauth/login?client_id=1&redirect_uri=fb1%3A%2F%2Fauthorize&user=alice"));
    EXPECT_FALSE(contains(otherApp.body, "access_token")) << "no token for another application";

    for (const std::string& bad : {std::string(""), std::string("two%20words"), std::string(65, 'x'),
                                   std::string("%3Cscript%3E%0A")}) {
        const CHttpAnswer refused =
            facebook().answer(get("/www/dialog/oauth/login?" + loginQuery() + "&user=" + bad));
        EXPECT_EQ(400, refused.status) << bad;
        EXPECT_FALSE(contains(refused.body, "access_token")) << bad;
        EXPECT_FALSE(contains(refused.body, "<script>")) << bad;
    }
}

// The tokens of the login page sign in on the control server as the accounts they belong to.
TEST_F(SocialWebServicesTest, LoginTokensAreFacebookIdentitiesOfThePlatform) {
    const std::string alice = loginAs("alice");
    ASSERT_FALSE(alice.empty());
    EXPECT_EQ(alice, loginAs("alice")) << "a test user keeps its token";
    const auto signedIn = registerWith(facebookRequest(alice));
    ASSERT_TRUE(signedIn);
    ASSERT_EQ(0u, signedIn->responseCode);
    EXPECT_EQ("alice", parsed<RegisterResponse>(signedIn->payload).username());

    // An account not linked to Facebook, and a name without an account: Facebook identities
    // that no account is linked to.
    for (const std::string& name : {std::string("bob"), std::string("zoe")}) {
        const std::string token = loginAs(name);
        ASSERT_FALSE(token.empty()) << name;
        const auto refused = registerWith(facebookRequest(token));
        ASSERT_TRUE(refused) << name;
        ASSERT_EQ(2u, refused->responseCode) << name;
        RpcRemoteExceptionPinBoard board;
        ASSERT_TRUE(board.ParseFromString(refused->pinBoard)) << name;
        EXPECT_EQ(FACEBOOK_SIGNIN_FAILED_FACEBOOK_ID_NOT_FOUND, board.GetExtension(facebook_root_cause)) << name;
    }
    const auto unknown = registerWith(facebookRequest("EAATnotatoken"));
    ASSERT_TRUE(unknown);
    RpcRemoteExceptionPinBoard board;
    ASSERT_TRUE(board.ParseFromString(unknown->pinBoard));
    EXPECT_EQ(FACEBOOK_SIGNIN_FAILED_BAD_TOKEN, board.GetExtension(facebook_root_cause));
}

TEST_F(SocialWebServicesTest, GraphAndRestAnswerForTheTokensUser) {
    const std::string token = loginAs("alice");
    ASSERT_FALSE(token.empty());
    auto graph = [&](const std::string& path) { return facebook().answer(get("/graph/" + path + "?access_token=" + token)); };
    EXPECT_TRUE(contains(graph("me").body, "\"name\":\"Alice_Example\"")) << graph("me").body;
    EXPECT_EQ("{\"data\":[{\"installed\":1,\"offline_access\":1}]}", graph("me/permissions").body);
    EXPECT_EQ("{\"data\":[{\"id\":\"1000\",\"name\":\"Bob_Example\"}]}", graph("me/friends").body);
    EXPECT_EQ(404, graph("me/likes").status);

    const CHttpAnswer revoked =
        facebook().answer(get("/rest/method/auth.revokeAuthorization?access_token=" + token + "&format=json"));
    EXPECT_EQ("true", revoked.body);
    EXPECT_EQ("{\"data\":[]}", graph("me/permissions").body);

    const CHttpAnswer stranger = facebook().answer(get("/graph/me?access_token=EAATnotatoken"));
    EXPECT_EQ(400, stranger.status);
    EXPECT_TRUE(contains(stranger.body, "OAuthException"));
    EXPECT_EQ(400, facebook().answer(get("/graph/me")).status);
}

TEST_F(SocialWebServicesTest, DialogsShowTheMessageAsTextAndRecordWhatIsSent) {
    const std::string token = loginAs("alice");
    const std::string query = "?access_token=" + token +
                              "&app_id=201407150042&display=touch&message=Join%20me%20%3Cb%3Enow%3C%2Fb%3E"
                              "&redirect_uri=fbconnect%3A%2F%2Fsuccess";
    const CHttpAnswer shown = facebook().answer(get("/www/dialog/apprequests" + query));
    EXPECT_EQ(200, shown.status);
    EXPECT_TRUE(contains(shown.body, "Join me &lt;b&gt;now&lt;/b&gt;")) << shown.body;
    EXPECT_TRUE(contains(shown.body, "href=\"fbconnect://cancel\""));
    EXPECT_TRUE(facebook().dialogPosts().empty());

    const CHttpAnswer sent = facebook().answer(get("/www/dialog/apprequests/send" + query));
    EXPECT_TRUE(contains(sent.body, "\"fbconnect://success?request=1\"")) << sent.body;
    ASSERT_EQ(1u, facebook().dialogPosts().size());
    EXPECT_EQ("alice", facebook().dialogPosts()[0].user);
    EXPECT_EQ("apprequests", facebook().dialogPosts()[0].action);
    EXPECT_EQ("Join me <b>now</b>", facebook().dialogPosts()[0].message);

    EXPECT_EQ(400, facebook().answer(get("/www/dialog/apprequests?access_token=" + token +
                                         "&redirect_uri=https%3A%2F%2Fevil.test"))
                       .status);
    EXPECT_EQ(401, facebook().answer(get("/www/dialog/stream.publish?redirect_uri=fbconnect%3A%2F%2Fsuccess")).status);
}

// Twitter's own example of a signed request (its documentation of OAuth signatures).
TEST(COAuthSignatureTest, SignsTwittersDocumentedExample) {
    const COAuthSignature::CPairs parameters{
        {"status", "Hello Ladies + Gentlemen, a signed OAuth request!"},
        {"include_entities", "true"},
        {"oauth_consumer_key", "xvz1evFS4wEEPTGEFPHBog"},
        {"oauth_nonce", "kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg"},
        {"oauth_signature_method", "HMAC-SHA1"},
        {"oauth_timestamp", "1318622958"},
        {"oauth_token", "370773112-GmHxMAgYyLbNEtIKZeRNFsMKPR9EyMZeS9weJAEb"},
        {"oauth_version", "1.0"}};
    EXPECT_EQ("hCtSmYh+iHYCEqBWrE7C7hYmtUk=",
              COAuthSignature::sign("POST", "https://api.twitter.com/1.1/statuses/update.json", parameters,
                                    "kAcSOqF21Fu85e7zjz7ZN2U4ZRhfV3WpwPAoE3Z7kBw",
                                    "LswwdoUaIvS8ltyTt5jkRh4J50vUPVVHtR2YPi5kE"));
    const auto header = COAuthSignature::authorizationParameters(
        "OAuth oauth_consumer_key=\"a%20b\", oauth_signature=\"x%2By%3D\"");
    ASSERT_EQ(2u, header.size());
    EXPECT_EQ("a b", header[0].second);
    EXPECT_EQ("x+y=", COAuthSignature::value(header, "oauth_signature"));
}

class TwitterServiceTest : public SocialWebServicesTest {
protected:
    // A POST signed as the app signs it, with the consumer secret given.
    CHttpRequest signedPost(const std::string& path, const COAuthSignature::CPairs& body, const std::string& token = "",
                            const std::string& tokenSecret = "",
                            const std::string& consumerSecret = TestPlatform::CTwitterService::defaultConsumerSecret) {
        COAuthSignature::CPairs oauth{{"oauth_consumer_key", TestPlatform::CTwitterService::defaultConsumerKey},
                                      {"oauth_nonce", "nonce" + std::to_string(++nonce)},
                                      {"oauth_signature_method", "HMAC-SHA1"},
                                      {"oauth_timestamp", "1700000000"},
                                      {"oauth_version", "1.0"}};
        if (!token.empty()) {
            oauth.emplace_back("oauth_token", token);
        }
        COAuthSignature::CPairs all = oauth;
        all.insert(all.end(), body.begin(), body.end());
        // The host the app named, as the service sees it in the Host header.
        oauth.emplace_back("oauth_signature",
                           COAuthSignature::sign("POST", "https://localhost:8443" + path, all, consumerSecret, tokenSecret));
        CHttpRequest request;
        request.method = "POST";
        request.path = request.target = path;
        request.headers["host"] = "LOCALHOST:8443";
        std::string header = "OAuth ";
        for (const auto& [name, value] : oauth) {
            header += (header.size() > 6 ? ", " : "") + name + "=\"" + COAuthSignature::encode(value) + "\"";
        }
        request.headers["authorization"] = header;
        for (const auto& [name, value] : body) {
            request.body += (request.body.empty() ? "" : "&") + COAuthSignature::encode(name) + "=" +
                            COAuthSignature::encode(value);
        }
        return request;
    }
    CHttpAnswer signIn(const std::string& name, const std::string& password) {
        return twitter().answer(signedPost(TestPlatform::CTwitterService::accessTokenPath,
                                           {{"x_auth_mode", "client_auth"},
                                            {"x_auth_password", password},
                                            {"x_auth_username", name}}));
    }
    int nonce = 0;
};

TEST_F(TwitterServiceTest, TheAccountsSignInPostAndFollowWithSignedRequests) {
    const CHttpAnswer wrong = signIn("alice", "S3CRET");
    EXPECT_EQ(401, wrong.status);
    EXPECT_EQ("{\"error\":\"Invalid user name or password\"}", wrong.body);
    EXPECT_EQ(401, signIn("mallory", "s3cret").status);

    const CHttpAnswer granted = signIn("alice", "s3cret");
    ASSERT_EQ(200, granted.status) << granted.body;
    const auto values = COAuthSignature::formParameters(granted.body);
    const std::string token = COAuthSignature::value(values, "oauth_token");
    const std::string secret = COAuthSignature::value(values, "oauth_token_secret");
    ASSERT_FALSE(token.empty());
    EXPECT_EQ("alice", COAuthSignature::value(values, "screen_name"));

    const std::string text = "Tune in on 100 with me, alice #Zelk";
    EXPECT_EQ(200, twitter().answer(signedPost(TestPlatform::CTwitterService::updatePath, {{"status", text}}, token, secret)).status);
    EXPECT_EQ(200, twitter().answer(signedPost(TestPlatform::CTwitterService::followPath,
                                               {{"follow", "true"}, {"screen_name", "zelkapp"}}, token, secret))
                       .status);
    ASSERT_EQ(1u, twitter().posts().size());
    EXPECT_EQ("alice", twitter().posts()[0].user);
    EXPECT_EQ(text, twitter().posts()[0].text);
    ASSERT_EQ(1u, twitter().follows().size());
    EXPECT_EQ(std::make_pair(std::string("alice"), std::string("zelkapp")), twitter().follows()[0]);
    EXPECT_EQ(0, twitter().badSignatures());
}

TEST_F(TwitterServiceTest, RefusesBadSignaturesUnknownTokensAndLongPosts) {
    const auto values = COAuthSignature::formParameters(signIn("bob", "pw").body);
    const std::string token = COAuthSignature::value(values, "oauth_token");
    const std::string secret = COAuthSignature::value(values, "oauth_token_secret");
    ASSERT_FALSE(token.empty());
    const std::string update = TestPlatform::CTwitterService::updatePath;
    struct CCase {
        const char* what;
        CHttpRequest request;
        int status;
    };
    CHttpRequest unsignedPost = signedPost(update, {{"status", "hi"}}, token, secret);
    unsignedPost.headers.erase("authorization");
    CHttpRequest changed = signedPost(update, {{"status", "hi"}}, token, secret);
    changed.body = "status=bye";
    CHttpRequest asGet = signedPost(update, {{"status", "hi"}}, token, secret);
    asGet.method = "GET";
    const CCase cases[] = {
        {"no signature", unsignedPost, 401},
        {"body changed after signing", changed, 401},
        {"wrong consumer secret", signedPost(update, {{"status", "hi"}}, token, secret, "not the secret"), 401},
        {"wrong token secret", signedPost(update, {{"status", "hi"}}, token, "not the secret"), 401},
        {"unknown token", signedPost(update, {{"status", "hi"}}, "forged", secret), 401},
        {"a GET", asGet, 401},
        {"no token", signedPost(update, {{"status", "hi"}}), 401},
        {"141 characters", signedPost(update, {{"status", std::string(141, 'x')}}, token, secret), 403},
        {"empty", signedPost(update, {{"status", ""}}, token, secret), 403},
    };
    for (const CCase& each : cases) {
        EXPECT_EQ(each.status, twitter().answer(each.request).status) << each.what;
    }
    EXPECT_EQ(6, twitter().badSignatures());
    EXPECT_TRUE(twitter().posts().empty());
    // 140 characters of two bytes each are 140 characters.
    std::string longest;
    for (int index = 0; index < 140; ++index) {
        longest += "\xC3\xA9";
    }
    EXPECT_EQ(200, twitter().answer(signedPost(update, {{"status", longest}}, token, secret)).status);
}

// Over the wire: the platform's certificate, its CA, and one request per connection.
TEST_F(SocialWebServicesTest, ServesOverTlsWithThePlatformsCertificate) {
    services->start();
    const std::string base = facebook().baseUrl();
    ASSERT_EQ(0u, base.rfind("https://127.0.0.1:", 0));
    const uint16_t port = static_cast<uint16_t>(std::stoi(base.substr(base.rfind(':') + 1)));

    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    ASSERT_EQ(1, SSL_CTX_load_verify_locations(context, platform->caFile().c_str(), nullptr));
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, descriptor);
    SSL_set1_host(ssl, "127.0.0.1");
    ASSERT_EQ(1, SSL_connect(ssl));
    const std::string request = "GET /graph/me HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(static_cast<int>(request.size()), SSL_write(ssl, request.data(), static_cast<int>(request.size())));
    std::string answer;
    char buffer[4096];
    for (int got; (got = SSL_read(ssl, buffer, sizeof(buffer))) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(0u, answer.rfind("HTTP/1.1 400 ", 0)) << answer;
    EXPECT_TRUE(contains(answer, "Invalid OAuth access token.")) << answer;
    SSL_free(ssl);
    ::close(descriptor);
    SSL_CTX_free(context);
    EXPECT_EQ(0u, twitter().baseUrl().rfind("https://127.0.0.1:", 0));
}

} // namespace
