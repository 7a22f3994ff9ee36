#include "Classes/Account/ZelkSignUpPageViewController.h"

#include "Classes/Account/ActivationTroubleViewController.h"
#include "Classes/Account/SignUpActivationViewController.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/NavigationController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/URLRequestViewController.h"
#include "Classes/Services/UsageEvents.h"

#include "ui_ZelkSignUp.h"

const QString ZelkSignUpPageViewController::charactersHelpPath =
    QStringLiteral("/inapphelpz/chars/chars.html");

ZelkSignUpPageViewController::ZelkSignUpPageViewController(QWidget* parent)
    : AccountPage(QStringLiteral("ZelkSignUpPageViewController"), parent),
      form(std::make_unique<Ui::ZelkSignUp>()) {
    form->setupUi(this);
    setWindowTitle(text(QStringLiteral("NAVBAR_TITLE")));
    connect(form->usernameTextView, &QLineEdit::returnPressed, form->passwordTextView,
            qOverload<>(&QWidget::setFocus));
    connect(form->passwordTextView, &QLineEdit::returnPressed, form->password2TextView,
            qOverload<>(&QWidget::setFocus));
    connect(form->password2TextView, &QLineEdit::returnPressed, this, [this] {
        form->password2TextView->clearFocus();
        errorField = form->usernameTextView;
        doSignupNowTouched();
    });
    connect(form->signupButton, &QPushButton::clicked, this,
            &ZelkSignUpPageViewController::doSignupNowTouched);
    connect(form->activationTroubleButton, &QPushButton::clicked, this,
            &ZelkSignUpPageViewController::activationTroublePressed);
}

ZelkSignUpPageViewController::~ZelkSignUpPageViewController() = default;

void ZelkSignUpPageViewController::viewLoaded() {
    countUsageEvent(QStringLiteral("SignUp"));
    if (NavigationController* holder = navigation()) {
        holder->setNavigationBarHidden(false, true);
    }
    form->usernameTextView->setFocus();
}

bool ZelkSignUpPageViewController::doInitialFieldValidation() {
    const qsizetype nameLength = form->usernameTextView->text().size();
    QString failure;
    if (nameLength < 4 || nameLength > 8) {
        failure = QStringLiteral("ERROR_USERNAME_LENGTH");
        errorField = form->usernameTextView;
    } else if (form->passwordTextView->text().size() < 6) {
        failure = QStringLiteral("ERROR_PASSWORD_SHORT");
        errorField = form->passwordTextView;
    } else if (form->passwordTextView->text() != form->password2TextView->text()) {
        failure = QStringLiteral("ERROR_PASSWORDS_DONT_MATCH");
        errorField = form->password2TextView;
    }
    if (failure.isEmpty()) {
        return true;
    }
    showError(text(failure), QString());
    return false;
}

void ZelkSignUpPageViewController::doSignupNowTouched() {
    if (!doInitialFieldValidation()) {
        return;
    }
    requestController = URLRequestViewController::create();
    requestController->startRequestParametersDelegate(
        QStringLiteral("ValidateUsernameAndPassword.php"),
        {{QStringLiteral("username"), form->usernameTextView->text()},
         {QStringLiteral("password"), form->passwordTextView->text()}},
        this);
    countUsageEvent(QStringLiteral("SignUpSubmit"));
}

void ZelkSignUpPageViewController::activationTroublePressed() {
    push(new ActivationTroubleViewController);
}

void ZelkSignUpPageViewController::URLRequestSuccessful(const QJsonValue&) {
    form->usernameTextView->setFocus();
    auto* activation = new SignUpActivationViewController;
    activation->setUsername(form->usernameTextView->text());
    activation->setPassword(form->passwordTextView->text());
    push(activation);
}

void ZelkSignUpPageViewController::URLRequestFailedWithGandryErrorErrorMessage(const QString& errorCode,
                                                                               const QString& message) {
    showError(message, errorCode);
}

void ZelkSignUpPageViewController::showError(const QString& message, const QString& errorCode) {
    const bool invalidUsername = errorCode == QLatin1String("USERNAME_INVALID");
    AlertView* alert = invalidUsername ? showInvalidUsernameAlert() : showRequestErrorAlert(message);
    connect(alert, &AlertView::clickedButtonAtIndex, this,
            [this, invalidUsername](int index) { alertClicked(index, invalidUsername); });
}

void ZelkSignUpPageViewController::alertClicked(int index, bool invalidUsername) {
    if (invalidUsername && index == 1) {
        openWebPage(Settings::sharedSettings().webSite(), charactersHelpPath);
    }
    if (errorField) {
        errorField->setFocus();
    }
}
