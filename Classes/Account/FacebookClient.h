#pragma once

#include "Classes/Account/FacebookRequest.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>


// Told how the session of the Facebook client changes. Main thread.
class FacebookSessionDelegate {
public:
    virtual ~FacebookSessionDelegate() = default;
    // The login finished; the client holds the new token and expiry.
    virtual void fbDidLogin() = 0;
    // The login was cancelled by the user (cancelled) or failed.
    virtual void fbDidNotLogin(bool cancelled) = 0;
    virtual void fbDidLogout() = 0;
};

// The side of a modal web page that the client sees while the page shows a Facebook page.
class FacebookPageHandler {
public:
    virtual ~FacebookPageHandler() = default;
    // Every navigation of the page's main frame; NO keeps the page from loading it.
    virtual bool pageShouldNavigate(const QUrl& url) = 0;
    // A page failed to load.
    virtual void pageDidFailLoad(const QString& description) = 0;
    // The user closed the page.
    virtual void pageClosedByUser() = 0;
};

// A modal web page on screen. Destroying it takes it off the screen without telling its handler.
class FacebookPage {
public:
    virtual ~FacebookPage() = default;
};

// Our own client of Facebook's web interfaces: the login dialog (OAuth in a modal web page,
// the token taken from the redirect to "fb<application id>://authorize"), Graph and REST
// requests, the other dialogs, and the session (token and expiry). Every address of Facebook is
// a configured value of the settings store; the server certificates are checked as the web
// API's. The access token is never logged. Main thread.
class FacebookClient : public QObject {
    Q_OBJECT
public:
    // Shows a page modally over the app and reports its navigations to the handler; null when
    // no page can be shown.
    using PagePresenter = std::function<std::unique_ptr<FacebookPage>(const QUrl& url, FacebookPageHandler& handler)>;

    // The configured addresses, without trailing slashes.
    struct Endpoints {
        QString graphBase;
        QString restBase;
        QString dialogBase;
    };

    FacebookClient(const QString& appId, FacebookSessionDelegate* sessionDelegate, QObject* parent = nullptr);
    ~FacebookClient() override;

    // Who shows the login and dialog pages: the in-app web page when the program has one.
    static void setPagePresenter(PagePresenter presenter);
    static bool hasPagePresenter();

    // The addresses of the settings store.
    static Endpoints configuredEndpoints();

    const QString& appId() const { return appIdValue; }
    QString accessToken() const { return accessTokenValue; }
    void setAccessToken(const QString& value) { accessTokenValue = value; }
    QDateTime expirationDate() const { return expirationDateValue; }
    void setExpirationDate(const QDateTime& value) { expirationDateValue = value; }
    // A token and an expiry in the future.
    bool isSessionValid() const;

    // Opens the login page asking for the permissions; ends in fbDidLogin or fbDidNotLogin.
    void authorize(const QStringList& permissions);
    // The login redirect completes a pending login and answers YES; any other URL answers NO.
    bool handleOpenURL(const QUrl& url);
    // Forgets the token and expiry, then fbDidLogout.
    void logout(FacebookSessionDelegate* delegate);

    // A REST call whose parameters hold its "method".
    FacebookRequest* requestWithParams(const QVariantMap& params, FacebookRequestDelegate* delegate);
    FacebookRequest* requestWithMethodName(const QString& methodName, const QVariantMap& params,
                                           const QString& httpMethod, FacebookRequestDelegate* delegate);
    FacebookRequest* requestWithGraphPath(const QString& path, const QVariantMap& params, const QString& httpMethod,
                                          FacebookRequestDelegate* delegate);

    // Opens a Facebook dialog page; it closes when the dialog ends. Its outcome is not passed on.
    void dialog(const QString& action, const QVariantMap& params);

    // The redirect of the login page.
    QString loginRedirect() const;
    // Whether a login or dialog page is on screen.
    bool isShowingPage() const { return page != nullptr; }

private:
    class LoginHandler;
    class DialogHandler;

    FacebookRequest* openRequest(const QUrl& url, const QVariantMap& params, const QString& httpMethod,
                                 FacebookRequestDelegate* delegate);
    void showPage(const QUrl& url, std::unique_ptr<FacebookPageHandler> handler);
    void closePage();
    // Ends a pending login from its redirect; answers whether the URL was that redirect.
    bool completeLogin(const QUrl& url);
    void loginFailed(bool cancelled);

    QString appIdValue;
    FacebookSessionDelegate* sessionDelegate;
    QString accessTokenValue;
    QDateTime expirationDateValue;
    bool loginPending = false;
    std::unique_ptr<FacebookPageHandler> pageHandler;
    std::unique_ptr<FacebookPage> page;
};
