#include "Classes/Account/FacebookClient.h"

#include "Classes/Services/AppLog.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/WebAPI.h"

#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>

namespace {

FacebookClient::PagePresenter& presenter() {
    static FacebookClient::PagePresenter value;
    return value;
}

// A session without an expiry of its own lasts until this date.
QDateTime noExpiry() { return QDateTime(QDate(4001, 1, 1), QTime(0, 0), Qt::UTC); }

const QString dialogRedirect = QStringLiteral("fbconnect://success");
const QString dialogCancel = QStringLiteral("fbconnect://cancel");

// base + path + "?" + the parameters, every value escaped.
QUrl addressWith(const QString& base, const QString& path, const QList<QPair<QString, QString>>& parameters) {
    QByteArray address = (base + path).toUtf8();
    char separator = '?';
    for (const auto& [name, value] : parameters) {
        address += separator + WebAPI::encodedValue(name) + '=' + WebAPI::encodedValue(value);
        separator = '&';
    }
    return QUrl::fromEncoded(address, QUrl::StrictMode);
}

QList<QPair<QString, QString>> pairsOf(const QVariantMap& params) {
    QList<QPair<QString, QString>> pairs;
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
        pairs.append({it.key(), it.value().toString()});
    }
    return pairs;
}

} // namespace

class FacebookClient::LoginHandler : public FacebookPageHandler {
public:
    explicit LoginHandler(FacebookClient& client) : client(client) {}
    bool pageShouldNavigate(const QUrl& url) override { return !client.completeLogin(url); }
    void pageDidFailLoad(const QString& description) override {
        appLog(QStringLiteral("Facebook login page failed to load: ") + description);
        client.loginFailed(false);
    }
    void pageClosedByUser() override { client.loginFailed(true); }

private:
    FacebookClient& client;
};

class FacebookClient::DialogHandler : public FacebookPageHandler {
public:
    explicit DialogHandler(FacebookClient& client) : client(client) {}
    bool pageShouldNavigate(const QUrl& url) override {
        const QString address = url.toString();
        if (address.startsWith(dialogRedirect) || address.startsWith(dialogCancel)) {
            client.closePage();
            return false;
        }
        return true;
    }
    void pageDidFailLoad(const QString& description) override {
        appLog(QStringLiteral("Facebook dialog page failed to load: ") + description);
        client.closePage();
    }
    void pageClosedByUser() override { client.closePage(); }

private:
    FacebookClient& client;
};

FacebookClient::FacebookClient(const QString& appId, FacebookSessionDelegate* sessionDelegate, QObject* parent)
    : QObject(parent), appIdValue(appId), sessionDelegate(sessionDelegate) {}

FacebookClient::~FacebookClient() = default;

void FacebookClient::setPagePresenter(PagePresenter value) { presenter() = std::move(value); }

bool FacebookClient::hasPagePresenter() { return bool(presenter()); }

FacebookClient::Endpoints FacebookClient::configuredEndpoints() {
    const Settings& settings = Settings::sharedSettings();
    auto trimmed = [](QString base) {
        while (base.endsWith(QLatin1Char('/'))) {
            base.chop(1);
        }
        return base;
    };
    return Endpoints{trimmed(settings.facebookGraphBase()), trimmed(settings.facebookRESTBase()),
                     trimmed(settings.facebookDialogBase())};
}

bool FacebookClient::isSessionValid() const {
    return !accessTokenValue.isEmpty() && expirationDateValue.isValid() &&
           expirationDateValue > QDateTime::currentDateTimeUtc();
}

QString FacebookClient::loginRedirect() const { return QStringLiteral("fb") + appIdValue + QStringLiteral("://authorize"); }

void FacebookClient::authorize(const QStringList& permissions) {
    closePage();
    loginPending = true;
    QList<QPair<QString, QString>> parameters = {{QStringLiteral("client_id"), appIdValue},
                                                 {QStringLiteral("type"), QStringLiteral("user_agent")},
                                                 {QStringLiteral("redirect_uri"), loginRedirect()}};
    if (!permissions.isEmpty()) {
        parameters.append({QStringLiteral("scope"), permissions.join(QLatin1Char(','))});
    }
    showPage(addressWith(configuredEndpoints().dialogBase, QStringLiteral("/dialog/oauth"), parameters),
             std::make_unique<LoginHandler>(*this));
}

bool FacebookClient::handleOpenURL(const QUrl& url) {
    if (!url.toString().startsWith(loginRedirect())) {
        return false;
    }
    // A redirect that no login of ours asked for is ours but changes nothing.
    if (loginPending) {
        completeLogin(url);
    }
    return true;
}

bool FacebookClient::completeLogin(const QUrl& url) {
    if (!url.toString().startsWith(loginRedirect())) {
        return false;
    }
    // The values come in the fragment; some servers put them in the query.
    QUrlQuery values(url.fragment(QUrl::FullyEncoded));
    if (values.isEmpty()) {
        values = QUrlQuery(url.query(QUrl::FullyEncoded));
    }
    const QString token = values.queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded);
    const QString expiresIn = values.queryItemValue(QStringLiteral("expires_in"), QUrl::FullyDecoded);
    if (values.hasQueryItem(QStringLiteral("error")) || token.isEmpty()) {
        appLog(QStringLiteral("Facebook login refused: ") +
               values.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded));
        loginFailed(false);
        return true;
    }
    QDateTime expiry = noExpiry();
    if (!expiresIn.isEmpty()) {
        bool number = false;
        const qint64 seconds = expiresIn.toLongLong(&number);
        if (!number) {
            appLog(QStringLiteral("Facebook login: the expiry of the token is not a number"));
            loginFailed(false);
            return true;
        }
        if (seconds != 0) {
            expiry = QDateTime::currentDateTimeUtc().addSecs(seconds);
        }
    }
    loginPending = false;
    closePage();
    accessTokenValue = token;
    expirationDateValue = expiry;
    if (sessionDelegate) {
        sessionDelegate->fbDidLogin();
    }
    return true;
}

void FacebookClient::loginFailed(bool cancelled) {
    loginPending = false;
    closePage();
    if (sessionDelegate) {
        sessionDelegate->fbDidNotLogin(cancelled);
    }
}

void FacebookClient::logout(FacebookSessionDelegate* delegate) {
    accessTokenValue.clear();
    expirationDateValue = QDateTime();
    if (delegate) {
        delegate->fbDidLogout();
    }
}

FacebookRequest* FacebookClient::requestWithParams(const QVariantMap& params, FacebookRequestDelegate* delegate) {
    QVariantMap rest = params;
    const QString method = rest.take(QStringLiteral("method")).toString();
    return requestWithMethodName(method, rest, QStringLiteral("GET"), delegate);
}

FacebookRequest* FacebookClient::requestWithMethodName(const QString& methodName, const QVariantMap& params,
                                                       const QString& httpMethod, FacebookRequestDelegate* delegate) {
    QVariantMap values = params;
    values.insert(QStringLiteral("format"), QStringLiteral("json"));
    const QUrl url = addressWith(configuredEndpoints().restBase,
                                 QStringLiteral("/method/") + QString::fromLatin1(WebAPI::encodedValue(methodName)), {});
    return openRequest(url, values, httpMethod, delegate);
}

FacebookRequest* FacebookClient::requestWithGraphPath(const QString& path, const QVariantMap& params,
                                                      const QString& httpMethod, FacebookRequestDelegate* delegate) {
    // The path's own slashes stay; anything else that is not plain is escaped.
    QString escaped;
    for (const QString& part : path.split(QLatin1Char('/'))) {
        escaped += QLatin1Char('/') + QString::fromLatin1(WebAPI::encodedValue(part));
    }
    return openRequest(addressWith(configuredEndpoints().graphBase, escaped, {}), params, httpMethod, delegate);
}

FacebookRequest* FacebookClient::openRequest(const QUrl& url, const QVariantMap& params, const QString& httpMethod,
                                             FacebookRequestDelegate* delegate) {
    QVariantMap values = params;
    if (!accessTokenValue.isEmpty()) {
        values.insert(QStringLiteral("access_token"), accessTokenValue);
    }
    auto* request = new FacebookRequest(url, httpMethod, values, delegate, this);
    request->send(WebAPI::networkAccessManager());
    return request;
}

void FacebookClient::dialog(const QString& action, const QVariantMap& params) {
    QList<QPair<QString, QString>> parameters = {{QStringLiteral("app_id"), appIdValue},
                                                 {QStringLiteral("display"), QStringLiteral("touch")},
                                                 {QStringLiteral("redirect_uri"), dialogRedirect}};
    if (!accessTokenValue.isEmpty()) {
        parameters.append({QStringLiteral("access_token"), accessTokenValue});
    }
    parameters.append(pairsOf(params));
    closePage();
    if (loginPending) {
        loginFailed(false);
    }
    showPage(addressWith(configuredEndpoints().dialogBase,
                         QStringLiteral("/dialog/") + QString::fromLatin1(WebAPI::encodedValue(action)), parameters),
             std::make_unique<DialogHandler>(*this));
}

void FacebookClient::showPage(const QUrl& url, std::unique_ptr<FacebookPageHandler> handler) {
    pageHandler = std::move(handler);
    // The user's Facebook password is typed there, and the token rides along: HTTPS only.
    const bool secure = WebAPI::isSecure(url);
    if (presenter() && secure) {
        page = presenter()(url, *pageHandler);
    }
    if (!page) {
        const QString reason = secure ? QStringLiteral("no web page") : QStringLiteral("not an HTTPS address");
        appLog(QStringLiteral("Facebook: no web page can be shown: ") + reason);
        // Reported once the caller has returned, as a page would.
        QTimer::singleShot(0, this, [this, reason, handler = pageHandler.get()] {
            if (pageHandler.get() == handler) {
                handler->pageDidFailLoad(reason);
            }
        });
    }
}

void FacebookClient::closePage() {
    page.reset();
    // The handler may be the caller: it goes once the caller has returned.
    if (pageHandler) {
        QTimer::singleShot(0, this, [gone = std::shared_ptr<FacebookPageHandler>(std::move(pageHandler))] {});
    }
}
