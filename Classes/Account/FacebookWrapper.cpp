#include "Classes/Account/FacebookWrapper.h"

#include "Classes/Services/Settings.h"

FacebookWrapper* FacebookWrapper::instance = nullptr;

FacebookWrapperDelegate::~FacebookWrapperDelegate() { FacebookWrapper::delegateDestroyed(this); }

FacebookWrapper* FacebookWrapper::sharedWrapper() {
    // Made on the main thread and kept for the life of the process.
    if (!instance) {
        instance = new FacebookWrapper;
    }
    return instance;
}

FacebookWrapper::FacebookWrapper() {
    Settings& settings = Settings::sharedSettings();
    facebook = std::make_unique<FacebookClient>(settings.facebookAppID(), static_cast<FacebookSessionDelegate*>(this));
    const QString token = settings.facebookAccessToken();
    const QDateTime expiry = settings.facebookAccessTokenExpiryDate();
    if (!token.isEmpty() && expiry.isValid()) {
        facebook->setAccessToken(token);
        facebook->setExpirationDate(expiry);
    }
}

FacebookWrapper::~FacebookWrapper() {
    if (instance == this) {
        instance = nullptr;
    }
}

void FacebookWrapper::delegateDestroyed(FacebookWrapperDelegate* gone) {
    if (instance && instance->delegateValue == gone) {
        instance->delegateValue = nullptr;
    }
}

void FacebookWrapper::authorize(const QStringList& permissions) { facebook->authorize(permissions); }

bool FacebookWrapper::handleOpenURL(const QUrl& url) { return facebook->handleOpenURL(url); }

void FacebookWrapper::logout() { facebook->logout(this); }

FacebookRequest* FacebookWrapper::requestWithParams(const QVariantMap& params) {
    return facebook->requestWithParams(params, this);
}

FacebookRequest* FacebookWrapper::requestWithMethodNameAndParamsAndHttpMethod(const QString& methodName,
                                                                              const QVariantMap& params,
                                                                              const QString& httpMethod) {
    return facebook->requestWithMethodName(methodName, params, httpMethod, this);
}

FacebookRequest* FacebookWrapper::requestWithGraphPath(const QString& path) {
    return facebook->requestWithGraphPath(path, {}, QStringLiteral("GET"), this);
}

FacebookRequest* FacebookWrapper::requestWithGraphPathAndParams(const QString& path, const QVariantMap& params) {
    return facebook->requestWithGraphPath(path, params, QStringLiteral("GET"), this);
}

FacebookRequest* FacebookWrapper::requestWithGraphPathAndParamsAndHttpMethod(const QString& path,
                                                                             const QVariantMap& params,
                                                                             const QString& httpMethod) {
    return facebook->requestWithGraphPath(path, params, httpMethod, this);
}

void FacebookWrapper::dialog(const QString& action) { facebook->dialog(action, {}); }

void FacebookWrapper::dialogAndParams(const QString& action, const QVariantMap& params) {
    facebook->dialog(action, params);
}

bool FacebookWrapper::isSessionValid() const { return facebook->isSessionValid(); }

QString FacebookWrapper::accessToken() const { return facebook->accessToken(); }

QDateTime FacebookWrapper::expirationDate() const { return facebook->expirationDate(); }

void FacebookWrapper::fbDidLogin() {
    Settings& settings = Settings::sharedSettings();
    settings.setFacebookAccessToken(facebook->accessToken());
    settings.setFacebookAccessTokenExpiryDate(facebook->expirationDate());
    if (delegateValue) {
        delegateValue->facebookWrapperDidLogin();
    }
}

void FacebookWrapper::fbDidNotLogin(bool cancelled) {
    if (delegateValue) {
        delegateValue->facebookWrapperDidNotLogin(cancelled);
    }
}

void FacebookWrapper::fbDidLogout() {
    Settings& settings = Settings::sharedSettings();
    settings.setFacebookAccessToken(QString());
    settings.setFacebookAccessTokenExpiryDate(QDateTime());
    facebook->setAccessToken(QString());
    facebook->setExpirationDate(QDateTime());
    if (delegateValue) {
        delegateValue->facebookWrapperDidLogout();
    }
}

void FacebookWrapper::requestLoading(FacebookRequest* request) {
    if (delegateValue) {
        delegateValue->facebookWrapperRequestLoading(request);
    }
}

void FacebookWrapper::requestDidReceiveResponse(FacebookRequest* request, QNetworkReply* response) {
    if (delegateValue) {
        delegateValue->facebookWrapperRequestDidReceiveResponse(request, response);
    }
}

void FacebookWrapper::requestDidFailWithError(FacebookRequest* request, const QString& error) {
    if (delegateValue) {
        delegateValue->facebookWrapperRequestDidFailWithError(request, error);
    }
}

void FacebookWrapper::requestDidLoad(FacebookRequest* request, const QJsonValue& result) {
    if (delegateValue) {
        delegateValue->facebookWrapperRequestDidLoad(request, result);
    }
}

void FacebookWrapper::requestDidLoadRawResponse(FacebookRequest* request, const QByteArray& data) {
    if (delegateValue) {
        delegateValue->facebookWrapperRequestDidLoadRawResponse(request, data);
    }
}
