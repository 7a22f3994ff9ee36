#include "Classes/Account/EmailSignUpViewController.h"

#include "Classes/Account/EmailSignUpSuccessViewController.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/NavigationController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/URLRequestViewController.h"
#include "Classes/Services/UsageEvents.h"

#include "ui_EmailSignUp.h"

const QString EmailSignUpViewController::whyEmailPath = QStringLiteral("/m/whyemail.html");

EmailSignUpViewController::EmailSignUpViewController(QWidget* parent)
    : AccountPage(QStringLiteral("EmailSignUpViewController"), parent),
      form(std::make_unique<Ui::EmailSignUp>()), urlRequestController(URLRequestViewController::create()) {
    form->setupUi(this);
    setWindowTitle(text(QStringLiteral("NAV_TITLE")));
    connect(form->emailTextField, &QLineEdit::returnPressed, this,
            [this] { textFieldShouldReturn(form->emailTextField); });
    connect(form->email2TextField, &QLineEdit::returnPressed, this,
            [this] { textFieldShouldReturn(form->email2TextField); });
    connect(form->signupButton, &QPushButton::clicked, this,
            [this] { textFieldShouldReturn(form->email2TextField); });
    connect(form->whyButton, &QPushButton::clicked, this, &EmailSignUpViewController::whyTouched);
    disableWhileLoading(urlRequestController.get(), form->signupButton);
}

EmailSignUpViewController::~EmailSignUpViewController() = default;

void EmailSignUpViewController::viewLoaded() {
    form->emailTextField->setFocus();
}

void EmailSignUpViewController::whyTouched() {
    countUsageEvent(QStringLiteral("EmailSignUpWhy"));
    openWebPage(Settings::sharedSettings().webSite(), whyEmailPath);
}

bool EmailSignUpViewController::textFieldShouldReturn(QWidget* field) {
    if (field == form->emailTextField) {
        form->email2TextField->setFocus();
        return true;
    }
    if (urlRequestController->isLoading()) {
        // The account is being made: one "Signup.php" at a time.
        return false;
    }
    field->clearFocus();
    if (!validate()) {
        return false;
    }
    urlRequestController->startRequestParametersDelegate(
        QStringLiteral("Signup.php"),
        {{QStringLiteral("username"), usernameValue},
         {QStringLiteral("password"), passwordValue},
         {QStringLiteral("email"), form->emailTextField->text()}},
        this);
    return true;
}

bool EmailSignUpViewController::validate() {
    QString failure;
    if (form->emailTextField->text().isEmpty()) {
        failure = QStringLiteral("ERROR_INVALID_EMAIL");
    } else if (form->emailTextField->text() != form->email2TextField->text()) {
        failure = QStringLiteral("ERROR_EMALS_DONT_MATCH");
    }
    if (failure.isEmpty()) {
        return true;
    }
    showError(text(failure), QString());
    return false;
}

void EmailSignUpViewController::URLRequestSuccessful(const QJsonValue&) {
    auto* success = new EmailSignUpSuccessViewController;
    success->setUsername(usernameValue);
    success->setEmail(form->emailTextField->text());
    push(success);
}

void EmailSignUpViewController::URLRequestFailedWithGandryErrorErrorMessage(const QString& errorCode,
                                                                            const QString& message) {
    showError(message, errorCode);
}

void EmailSignUpViewController::showError(const QString& message, const QString& errorCode) {
    // Here the invalid-name alert's help button only closes it, like its dismiss button.
    AlertView* alert = errorCode == QLatin1String("USERNAME_INVALID") ? showInvalidUsernameAlert()
                                                                      : showRequestErrorAlert(message);
    connect(alert, &AlertView::clickedButtonAtIndex, this, [this] { form->emailTextField->setFocus(); });
}
