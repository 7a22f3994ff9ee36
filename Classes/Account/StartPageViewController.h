#pragma once

#include "Classes/Account/FacebookWrapperDelegate.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Support/TipsViewController.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

class FacebookWrapper;
class QAbstractButton;
class QLineEdit;
class QPushButton;
namespace Ui {
class StartPage;
}

// The first screen of the sign-in navigation: signs in with a user name and password, with
// Facebook, or (through the guest terms page) as a guest, by storing the sign-in type and
// credentials and handing over to the talk screen; opens the sign-up page, the forgotten-account
// page, the tips as a tutorial, and the maker's privacy and terms pages. Acts on the autopilot
// keys that other account screens leave for it. Title "Zelk". Main thread.
class StartPageViewController : public QWidget, public FacebookWrapperDelegate, public TipsViewControllerDelegate {
    Q_OBJECT
public:
    explicit StartPageViewController(QWidget* parent = nullptr);
    ~StartPageViewController() override;

    // Actions.
    void signinTouched();
    void facebookTouched();
    void signupTouched();
    void guestSigninTouched();
    void tutorialTouched();
    void forgotPasswordTouched();
    void privacyTouched();
    void termsTouched();

    // The sign-in with what is stored: the tips first when they are due, then the talk screen.
    void doSignIn();
    void tipsViewDismissed() override;

    void facebookWrapperDidLogin() override;
    void facebookWrapperDidNotLogin(bool cancelled) override;

    bool isSigningIn() const { return signingIn; }
    FacebookWrapper* facebook() const { return facebookValue; }

    QLineEdit* usernameField() const;
    QLineEdit* passwordField() const;
    QPushButton* signInButton() const;
    QPushButton* facebookSignInButton() const;
    QPushButton* guestButton() const;
    QPushButton* tutorialButton() const;
    QPushButton* forgotButton() const;
    QPushButton* privacyButton() const;
    QPushButton* termsButton() const;
    // The bar button that opens the sign-up page.
    QAbstractButton* signUpBarButton() const { return signUpButton; }
    // The refusal of an empty field while it is on screen.
    AlertView* signInFailedAlert() const { return signInAlert; }
    // The tips presented before a sign-in, while on screen.
    TipsViewController* presentedTips() const { return tips; }

protected:
    // The first time: the view loads; every time: the view is about to appear.
    void showEvent(QShowEvent* event) override;

private:
    void viewDidLoad();
    void viewWillAppear();
    void returnPressed(QLineEdit* field);
    void giveUpKeyboard();
    void showSignInFailed(const QString& messageKey);

    std::unique_ptr<Ui::StartPage> form;
    FacebookWrapper* facebookValue = nullptr;
    QAbstractButton* signUpButton = nullptr;
    QPointer<AlertView> signInAlert;
    QPointer<TipsViewController> tips;
    bool signingIn = false;
    bool loaded = false;
};
