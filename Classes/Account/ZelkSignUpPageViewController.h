#pragma once

#include "Classes/Account/AccountPage.h"
#include "Classes/Services/URLRequestViewControllerDelegate.h"

#include <QtCore/QPointer>

#include <memory>

class QLineEdit;
class URLRequestViewController;
namespace Ui {
class ZelkSignUp;
}

// The first step of a new account: the wanted user name and password, checked here and then by
// the web API ("ValidateUsernameAndPassword.php"); nothing is created yet. On success the
// activation page follows. Main thread.
class ZelkSignUpPageViewController : public AccountPage, public URLRequestViewControllerDelegate {
    Q_OBJECT
public:
    explicit ZelkSignUpPageViewController(QWidget* parent = nullptr);
    ~ZelkSignUpPageViewController() override;

    void doSignupNowTouched();
    void activationTroublePressed();
    // The local checks, first failure wins: its alert is shown and the answer is false.
    bool doInitialFieldValidation();

    int implementedMethods() const override { return FailedWithGandryError; }
    void URLRequestSuccessful(const QJsonValue& result) override;
    void URLRequestFailedWithGandryErrorErrorMessage(const QString& errorCode,
                                                     const QString& message) override;

    // The help page on the characters a user name may hold.
    static const QString charactersHelpPath;

protected:
    void viewLoaded() override;

private:
    void showError(const QString& message, const QString& errorCode);
    void alertClicked(int index, bool invalidUsername);

    std::unique_ptr<Ui::ZelkSignUp> form;
    std::shared_ptr<URLRequestViewController> requestController;
    QPointer<QLineEdit> errorField;
};
