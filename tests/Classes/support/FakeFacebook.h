#pragma once

#include "Classes/Account/FacebookClient.h"
#include "Classes/Account/FacebookWrapper.h"
#include "Classes/Services/Settings.h"

#include "tests/support/CFakeWebApi.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

#include <memory>
#include <string>

// Points the Facebook client at a loopback HTTPS fake: its Graph, REST and dialog addresses
// are paths of the fake ("/graph", "/rest", "/www"), checked against the fake's CA. The
// fake's paths for a Graph path or REST method follow from these.
struct FakeFacebookAddresses {
    static void pointAt(TestSupport::CFakeWebApi& fake) {
        Settings& settings = Settings::sharedSettings();
        settings.setFacebookGraphBase(QString::fromStdString(fake.baseUrl("/graph")));
        settings.setFacebookRESTBase(QString::fromStdString(fake.baseUrl("/rest")));
        settings.setFacebookDialogBase(QString::fromStdString(fake.baseUrl("/www")));
        settings.setWebAPICAFile(QString::fromStdString(fake.caFile()));
    }
    static std::string graphPath(const std::string& path) { return "/graph/" + path; }
    static std::string restPath(const std::string& method) { return "/rest/method/" + method; }
    static std::string dialogPath(const std::string& action) { return "/www/dialog/" + action; }
};

// Stands in for the in-app web page: records each page the client opens, and lets the test
// play the page's part (a navigation, a failed load, the user closing it). Installed for its
// lifetime.
class FakeFacebookPages {
public:
    FakeFacebookPages() {
        FacebookClient::setPagePresenter([this](const QUrl& url, FacebookPageHandler& handler) {
            opened.append(url);
            *current = &handler;
            return std::make_unique<Page>(current, handler);
        });
    }
    ~FakeFacebookPages() {
        FacebookClient::setPagePresenter({});
        *current = nullptr;
    }
    FakeFacebookPages(const FakeFacebookPages&) = delete;
    FakeFacebookPages& operator=(const FakeFacebookPages&) = delete;

    // The pages opened so far, in order.
    QList<QUrl> opened;
    bool showing() const { return *current != nullptr; }

    // The page navigates; answers whether the page would load the address.
    bool navigate(const QUrl& url) { return *current ? (*current)->pageShouldNavigate(url) : true; }
    void failLoad() {
        if (*current) {
            (*current)->pageDidFailLoad(QStringLiteral("refused"));
        }
    }
    void closeByUser() {
        if (*current) {
            (*current)->pageClosedByUser();
        }
    }

private:
    // The handler of the page on screen; shared with the pages, which may outlive this.
    using Slot = std::shared_ptr<FacebookPageHandler*>;

    struct Page : FacebookPage {
        Page(Slot slot, FacebookPageHandler& handler) : slot(std::move(slot)), handler(&handler) {}
        ~Page() override {
            if (*slot == handler) {
                *slot = nullptr;
            }
        }
        Slot slot;
        FacebookPageHandler* handler;
    };

    Slot current = std::make_shared<FacebookPageHandler*>(nullptr);
};

// Makes the shared wrapper again, as a new launch would, from what the settings store holds.
struct FacebookWrapperTestAccess {
    static FacebookWrapper* relaunch() {
        delete FacebookWrapper::instance;
        FacebookWrapper::instance = nullptr;
        return FacebookWrapper::sharedWrapper();
    }
    // Stores a session (valid for a day unless told otherwise) and makes the wrapper again.
    static FacebookWrapper* relaunchWithSession(const QString& token,
                                                const QDateTime& expiry = QDateTime::currentDateTimeUtc().addDays(1)) {
        Settings& settings = Settings::sharedSettings();
        settings.setFacebookAccessToken(token);
        settings.setFacebookAccessTokenExpiryDate(expiry);
        return relaunch();
    }
    // Forgets the stored session and makes the wrapper again.
    static FacebookWrapper* fresh() {
        return relaunchWithSession(QString(), QDateTime());
    }
};
