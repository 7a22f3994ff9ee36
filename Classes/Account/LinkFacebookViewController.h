#pragma once

#include "Classes/Account/AccountPage.h"
#include "Classes/Services/URLRequestViewControllerDelegate.h"

#include <memory>

class URLRequestViewController;
namespace Ui {
class LinkFacebook;
}

// Ties the Facebook login that belongs to no account to an existing account ("LinkFacebook.php"
// with the account's name and password and the stored Facebook token). Main thread.
class LinkFacebookViewController : public AccountPage, public URLRequestViewControllerDelegate {
    Q_OBJECT
public:
    explicit LinkFacebookViewController(QWidget* parent = nullptr);
    ~LinkFacebookViewController() override;

    // The user name the page was opened with.
    QString username() const { return usernameValue; }
    void setUsername(const QString& value) { usernameValue = value; }

    void linkTouched();

    int implementedMethods() const override {
        return FailedWithGandryError | Failed | AttachView | Cancelled;
    }
    void URLRequestSuccessful(const QJsonValue& result) override;
    void URLRequestFailedWithGandryErrorErrorMessage(const QString& errorCode,
                                                     const QString& message) override;
    void URLRequestAttachView(QWidget* progressView) override;

protected:
    void viewLoaded() override;

private:
    void focusNameOnClose(AlertView* alert);

    std::unique_ptr<Ui::LinkFacebook> form;
    std::shared_ptr<URLRequestViewController> urlRequestController;
    QString usernameValue;
};
