#include "Classes/Account/LinkFacebookViewController.h"

#include "Classes/Account/LinkFacebookSuccessViewController.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/NavigationController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/URLRequestViewController.h"

#include "ui_LinkFacebook.h"

#include <QtCore/QJsonObject>

LinkFacebookViewController::LinkFacebookViewController(QWidget* parent)
    : AccountPage(QStringLiteral("LinkFacebookViewController"), parent),
      form(std::make_unique<Ui::LinkFacebook>()), urlRequestController(URLRequestViewController::create()) {
    form->setupUi(this);
    setWindowTitle(text(QStringLiteral("NAV_TITLE")));
    connect(form->usernameField, &QLineEdit::returnPressed, form->passwordField,
            qOverload<>(&QWidget::setFocus));
    connect(form->passwordField, &QLineEdit::returnPressed, this, &LinkFacebookViewController::linkTouched);
    connect(form->linkButton, &QPushButton::clicked, this, &LinkFacebookViewController::linkTouched);
    disableWhileLoading(urlRequestController.get(), form->linkButton);
}

LinkFacebookViewController::~LinkFacebookViewController() = default;

void LinkFacebookViewController::viewLoaded() {
    form->usernameField->setText(usernameValue);
    form->usernameField->setFocus();
}

void LinkFacebookViewController::linkTouched() {
    if (urlRequestController->isLoading()) {
        return;
    }
    if (form->passwordField->text().isEmpty()) {
        focusNameOnClose(showRequestErrorAlert(text(QStringLiteral("ERROR_PASSWORD_REQUIRED"))));
        return;
    }
    form->usernameField->clearFocus();
    form->passwordField->clearFocus();
    urlRequestController->startRequestParametersDelegate(
        QStringLiteral("LinkFacebook.php"),
        {{QStringLiteral("username"), form->usernameField->text()},
         {QStringLiteral("password"), form->passwordField->text()},
         {QStringLiteral("accessToken"), Settings::sharedSettings().facebookAccessToken()}},
        this);
}

void LinkFacebookViewController::URLRequestSuccessful(const QJsonValue& result) {
    auto* success = new LinkFacebookSuccessViewController;
    // The name the page was opened with, whatever the field was edited to.
    success->setUsername(usernameValue);
    success->setFacebookName(result[QStringLiteral("facebookName")].toString());
    push(success);
}

void LinkFacebookViewController::URLRequestFailedWithGandryErrorErrorMessage(const QString& errorCode,
                                                                             const QString& message) {
    const QString shown = errorCode == QLatin1String("FACEBOOK_DUPLICATE_ID")
                              ? text(QStringLiteral("ALERT_FACEBOOK_DUPLICATE_ID"))
                              : message;
    focusNameOnClose(showRequestErrorAlert(shown));
}

void LinkFacebookViewController::URLRequestAttachView(QWidget* progressView) {
    attachToParentView(progressView);
}

void LinkFacebookViewController::focusNameOnClose(AlertView* alert) {
    connect(alert, &AlertView::clickedButtonAtIndex, this, [this] { form->usernameField->setFocus(); });
}
