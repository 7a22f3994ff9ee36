#pragma once

// Facebook for the account pages' tests: the Graph and REST addresses point at the loopback
// web API fake, and the login page is a stand-in that, once shown, follows the login redirect
// with a fresh token (or is closed by the user) by itself, so that a road runs through.

#include "Classes/Account/FacebookClient.h"
#include "Classes/Account/FacebookWrapper.h"
#include "Classes/Services/Settings.h"
#include "tests/Classes/support/FakeFacebook.h"
#include "tests/support/CFakeWebApi.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <memory>

namespace AccountTest {

class FakeFacebookLogin {
public:
    explicit FakeFacebookLogin(TestSupport::CFakeWebApi& fake) {
        FakeFacebookAddresses::pointAt(fake);
        FacebookClient::setPagePresenter([this](const QUrl& url, FacebookPageHandler& handler) {
            return std::unique_ptr<FacebookPage>(new Page(*this, url, handler));
        });
        endSession();
    }
    ~FakeFacebookLogin() {
        FacebookClient::setPagePresenter(nullptr);
        FacebookWrapper::sharedWrapper()->setDelegate(nullptr);
        endSession();
    }
    FakeFacebookLogin(const FakeFacebookLogin&) = delete;
    FakeFacebookLogin& operator=(const FakeFacebookLogin&) = delete;

    // A session that is valid now, with the token.
    static void openSession(const QString& token) {
        FacebookClient& client = FacebookWrapper::sharedWrapper()->client();
        client.setAccessToken(token);
        client.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
        Settings::sharedSettings().setFacebookAccessToken(token);
    }
    static void endSession() {
        FacebookClient& client = FacebookWrapper::sharedWrapper()->client();
        client.setAccessToken(QString());
        client.setExpirationDate(QDateTime());
        Settings::sharedSettings().setFacebookAccessToken(QString());
    }

    // The token the next login gives; cancel: the user closes the login page instead.
    QString nextToken = QStringLiteral("fresh-token");
    bool cancel = false;
    // The login pages shown so far, with their addresses.
    QList<QUrl> loginPages;

private:
    class Page : public FacebookPage {
    public:
        Page(FakeFacebookLogin& owner, const QUrl& url, FacebookPageHandler& handler) {
            owner.loginPages.append(url);
            const QString redirect = FacebookWrapper::sharedWrapper()->client().loginRedirect() +
                                     QStringLiteral("#access_token=") + owner.nextToken +
                                     QStringLiteral("&expires_in=3600");
            const bool cancel = owner.cancel;
            // The page answers once shown, as a real one does; nothing once the page is gone.
            QTimer::singleShot(0, qApp, [alive = alive, &handler, redirect, cancel] {
                if (!*alive) {
                    return;
                }
                if (cancel) {
                    handler.pageClosedByUser();
                } else {
                    handler.pageShouldNavigate(QUrl(redirect));
                }
            });
        }

        ~Page() override { *alive = false; }

    private:
        std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    };
};

} // namespace AccountTest
