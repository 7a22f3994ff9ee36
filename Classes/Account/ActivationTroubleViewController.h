#pragma once

#include "Classes/Account/AccountPage.h"
#include "Classes/Services/URLRequestViewControllerDelegate.h"

#include <memory>

class URLRequestViewController;
namespace Ui {
class ActivationTrouble;
}

// Asks the web API to send the activation mail again ("ResendActivation.php") for a user name,
// an e-mail address or both. Every alert of the page, when closed, returns to the sign-up page.
// Main thread.
class ActivationTroubleViewController : public AccountPage, public URLRequestViewControllerDelegate {
    Q_OBJECT
public:
    explicit ActivationTroubleViewController(QWidget* parent = nullptr);
    ~ActivationTroubleViewController() override;

    void resendPressed();

    int implementedMethods() const override { return Failed; }
    void URLRequestSuccessful(const QJsonValue& result) override;
    void URLRequestFailed(const QString& message) override;

protected:
    void viewLoaded() override;

private:
    void returnOnClose(AlertView* alert);

    std::unique_ptr<Ui::ActivationTrouble> form;
    std::shared_ptr<URLRequestViewController> requestController;
};
