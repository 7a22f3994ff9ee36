#include "Classes/Account/AccountPage.h"

#include "Classes/Services/AlertView.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/NavigationController.h"
#include "Classes/Services/NavigationItem.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Services/URLRequestViewController.h"
#include "Classes/Shell/DeviceServices.h"

#include <QtCore/QUrl>
#include <QtWidgets/QPushButton>

AccountPage::AccountPage(const QString& table, QWidget* parent)
    : DismissableNavigationViewController(parent), table(table) {
    // The page's form paints its own background.
    setAttribute(Qt::WA_StyledBackground);
}

QString AccountPage::text(const QString& key) const {
    return StringTable::text(table, key);
}

NavigationController* AccountPage::navigation() const {
    return NavigationController::of(this);
}

AlertView* AccountPage::showRequestErrorAlert(const QString& message, const QString& alertTable) {
    const QString from = alertTable.isEmpty() ? table : alertTable;
    // The message (a server's text among them) is only appended to, never used as a format.
    auto* alert = AlertView::fromTable(
        this, from, QStringLiteral("ALERT_REQUEST_ERROR_TITLE"),
        message + StringTable::text(from, QStringLiteral("ALERT_REQUEST_ERROR_APPEND_BODY")),
        QStringLiteral("ALERT_REQUEST_ERROR_BUTTON_DISMISS"), {});
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->show();
    return alert;
}

AlertView* AccountPage::showAlert(const QString& titleKey, const QString& message, const QString& cancelKey,
                                  const QStringList& otherKeys) {
    auto* alert = AlertView::fromTable(this, table, titleKey, message, cancelKey, otherKeys);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->show();
    return alert;
}

QString AccountPage::fillPlaceholders(const QString& text, const Placeholders& values) {
    QString filled;
    qsizetype at = 0;
    while (at < text.size()) {
        bool replaced = false;
        for (const auto& [placeholder, value] : values) {
            if (!placeholder.isEmpty() && QStringView(text).mid(at).startsWith(placeholder)) {
                filled += value;
                at += placeholder.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            filled += text.at(at++);
        }
    }
    return filled;
}

AlertView* AccountPage::showInvalidUsernameAlert() {
    return showAlert(QStringLiteral("ALERT_INVALID_USERNAME_TITLE"),
                     text(QStringLiteral("ALERT_INVALID_USERNAME_BODY")),
                     QStringLiteral("ALERT_INVALID_USERNAME_BUTTON_DISMISS"),
                     {QStringLiteral("ALERT_INVALID_USERNAME_BUTTON_HELP")});
}

void AccountPage::showEvent(QShowEvent* event) {
    DismissableNavigationViewController::showEvent(event);
    if (!loaded) {
        loaded = true;
        viewLoaded();
    }
}

void AccountPage::keepOnlyRootBelow() {
    NavigationController* holder = navigation();
    if (!holder) {
        return;
    }
    const QList<QWidget*> screens = holder->viewControllers();
    if (screens.isEmpty() || screens.first() == this) {
        return;
    }
    holder->setViewControllers({screens.first(), this}, false);
}

QWidget* AccountPage::parentView() {
    NavigationController* holder = navigation();
    return holder ? static_cast<QWidget*>(holder) : this;
}

void AccountPage::attachToParentView(QWidget* progressView) {
    // The runner makes it cover the whole view.
    progressView->setParent(parentView());
}

void AccountPage::disableWhileLoading(URLRequestViewController* runner, QWidget* action) {
    connect(runner, &URLRequestViewController::loadingChanged, action, [action](bool loading) {
        action->setEnabled(!loading);
    });
}

void AccountPage::addDoneButton() {
    auto* done = new QPushButton(tr("Done"));
    done->setObjectName(QStringLiteral("doneButton"));
    connect(done, &QPushButton::clicked, this, [this] { QMetaObject::invokeMethod(this, "donePressed"); });
    NavigationItem::of(this)->setRightBarButton(done);
}

void AccountPage::dismissModalNavigation() {
    ModalPresentation::dismiss(ModalPresentation::presentedViewController(modalParentViewController()), true);
}

void AccountPage::push(QWidget* page) {
    if (NavigationController* holder = navigation()) {
        holder->pushViewController(page, true);
    } else {
        delete page;
    }
}

void AccountPage::replaceWith(QWidget* page) {
    NavigationController* holder = navigation();
    if (!holder) {
        delete page;
        return;
    }
    QList<QWidget*> screens = holder->viewControllers();
    screens.removeAll(this);
    screens.append(page);
    holder->setViewControllers(screens, true);
}

void AccountPage::popToRoot() {
    if (NavigationController* holder = navigation()) {
        holder->popToRootViewController(true);
    }
}

void AccountPage::signInWithFacebookFromStartPage(const QString& username) {
    Settings& settings = Settings::sharedSettings();
    settings.setSigninType(Settings::SignInTypeFacebook);
    settings.setUsername(username);
    settings.autoPilot().insert(kAutoPilotSignIn, QString());
    popToRoot();
}

void AccountPage::openWebPage(const QString& site, const QString& path) {
    DeviceServices::shared().openURL(QUrl(site + path));
}
