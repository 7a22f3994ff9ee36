#pragma once

#include "Classes/Account/AccountPage.h"
#include "Classes/Services/URLRequestViewControllerDelegate.h"

#include <memory>

class URLRequestViewController;
namespace Ui {
class EmailSignUp;
}

// The e-mail road of a new account: creates it with "Signup.php" (the name and password of the
// sign-up page, the typed address); the web API mails the activation link. Main thread.
class EmailSignUpViewController : public AccountPage, public URLRequestViewControllerDelegate {
    Q_OBJECT
public:
    explicit EmailSignUpViewController(QWidget* parent = nullptr);
    ~EmailSignUpViewController() override;

    QString username() const { return usernameValue; }
    void setUsername(const QString& value) { usernameValue = value; }
    QString password() const { return passwordValue; }
    void setPassword(const QString& value) { passwordValue = value; }

    void whyTouched();
    // The return key of a field (the create button acts as the second field's); answers whether
    // the request was started or the focus moved on.
    bool textFieldShouldReturn(QWidget* field);

    int implementedMethods() const override { return FailedWithGandryError; }
    void URLRequestSuccessful(const QJsonValue& result) override;
    void URLRequestFailedWithGandryErrorErrorMessage(const QString& errorCode,
                                                     const QString& message) override;

    static const QString whyEmailPath;

protected:
    void viewLoaded() override;

private:
    bool validate();
    void showError(const QString& message, const QString& errorCode);

    std::unique_ptr<Ui::EmailSignUp> form;
    std::shared_ptr<URLRequestViewController> urlRequestController;
    QString usernameValue;
    QString passwordValue;
};
