#pragma once

#include "Classes/Account/FacebookClient.h"
#include "Classes/Account/FacebookWrapperDelegate.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

// The one way the app uses Facebook: owns the Facebook client, keeps its token and expiry in
// the settings store so that a session survives restarts, and passes the client's results on
// to the screen that set itself as delegate last. One instance for the life of the process.
// Main thread.
class FacebookWrapper : private FacebookSessionDelegate, private FacebookRequestDelegate {
public:
    // The one wrapper, made on first call with the configured application id and the stored
    // session.
    static FacebookWrapper* sharedWrapper();

    FacebookWrapper(const FacebookWrapper&) = delete;
    FacebookWrapper& operator=(const FacebookWrapper&) = delete;

    void authorize(const QStringList& permissions);
    bool handleOpenURL(const QUrl& url);
    void logout();

    FacebookRequest* requestWithParams(const QVariantMap& params);
    FacebookRequest* requestWithMethodNameAndParamsAndHttpMethod(const QString& methodName, const QVariantMap& params,
                                                                 const QString& httpMethod);
    FacebookRequest* requestWithGraphPath(const QString& path);
    FacebookRequest* requestWithGraphPathAndParams(const QString& path, const QVariantMap& params);
    FacebookRequest* requestWithGraphPathAndParamsAndHttpMethod(const QString& path, const QVariantMap& params,
                                                                const QString& httpMethod);

    void dialog(const QString& action);
    void dialogAndParams(const QString& action, const QVariantMap& params);

    bool isSessionValid() const;
    QString accessToken() const;
    QDateTime expirationDate() const;

    FacebookWrapperDelegate* delegate() const { return delegateValue; }
    void setDelegate(FacebookWrapperDelegate* value) { delegateValue = value; }

    FacebookClient& client() { return *facebook; }

private:
    friend class FacebookWrapperDelegate;
    friend struct FacebookWrapperTestAccess;

    FacebookWrapper();
    ~FacebookWrapper() override;

    // A delegate being destroyed leaves the wrapper.
    static void delegateDestroyed(FacebookWrapperDelegate* gone);

    void fbDidLogin() override;
    void fbDidNotLogin(bool cancelled) override;
    void fbDidLogout() override;
    void requestLoading(FacebookRequest* request) override;
    void requestDidReceiveResponse(FacebookRequest* request, QNetworkReply* response) override;
    void requestDidFailWithError(FacebookRequest* request, const QString& error) override;
    void requestDidLoad(FacebookRequest* request, const QJsonValue& result) override;
    void requestDidLoadRawResponse(FacebookRequest* request, const QByteArray& data) override;

    static FacebookWrapper* instance;

    std::unique_ptr<FacebookClient> facebook;
    FacebookWrapperDelegate* delegateValue = nullptr;
};
