#pragma once

#include "Classes/Account/AccountPage.h"
#include "Classes/Services/URLRequestViewControllerDelegate.h"

#include <QtCore/QPointer>

#include <memory>

class QLineEdit;
class URLRequestViewController;
namespace Ui {
class ChangeEmail;
}

// Changes the account's e-mail address ("ChangeEmail.php", proven with the password); the
// address is not kept in the app. The confirmation page takes this page's place. Main thread.
class ChangeEmailViewController : public AccountPage, public URLRequestViewControllerDelegate {
    Q_OBJECT
public:
    explicit ChangeEmailViewController(QWidget* parent = nullptr);
    ~ChangeEmailViewController() override;

    void doUpdateEmail();

    int implementedMethods() const override { return Failed | AttachView; }
    void URLRequestSuccessful(const QJsonValue& result) override;
    void URLRequestFailed(const QString& message) override;
    void URLRequestAttachView(QWidget* progressView) override { attachToParentView(progressView); }

protected:
    void viewLoaded() override;

private:
    bool validate();
    void showFailure(const QString& message);

    std::unique_ptr<Ui::ChangeEmail> form;
    QPointer<QLineEdit> activeField;
    std::shared_ptr<URLRequestViewController> requestController;
};
