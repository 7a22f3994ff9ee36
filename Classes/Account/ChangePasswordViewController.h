#pragma once

#include "Classes/Account/AccountPage.h"
#include "Classes/Services/URLRequestViewControllerDelegate.h"

#include <QtCore/QPointer>

#include <memory>

class QLineEdit;
class URLRequestViewController;
namespace Ui {
class ChangePassword;
}

// Changes the account's password ("ChangePassword.php", proven with the current one). The new
// password goes at once into the key store and the running session; the confirmation page
// takes this page's place. Main thread.
class ChangePasswordViewController : public AccountPage, public URLRequestViewControllerDelegate {
    Q_OBJECT
public:
    explicit ChangePasswordViewController(QWidget* parent = nullptr);
    ~ChangePasswordViewController() override;

    void doChangePassword();

    int implementedMethods() const override { return Failed | AttachView; }
    void URLRequestSuccessful(const QJsonValue& result) override;
    void URLRequestFailed(const QString& message) override;
    void URLRequestAttachView(QWidget* progressView) override { attachToParentView(progressView); }

protected:
    void viewLoaded() override;

private:
    bool validate();
    void showFailure(const QString& message);

    std::unique_ptr<Ui::ChangePassword> form;
    QPointer<QLineEdit> currentTextField;
    std::shared_ptr<URLRequestViewController> requestController;
    QString sentPassword;
};
