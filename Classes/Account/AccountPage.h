#pragma once

#include "Classes/WebPage/DismissableNavigationViewController.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

class AlertView;
class NavigationController;
class URLRequestViewController;

// What the account pages share: texts from the page's own string table, the request error alert,
// the placeholders of their confirmation messages, cutting the navigation back to the start page
// and opening the maker's pages in the system browser. Main thread.
class AccountPage : public DismissableNavigationViewController {
    Q_OBJECT
public:
    // Placeholder -> value.
    using Placeholders = QList<QPair<QString, QString>>;

    explicit AccountPage(const QString& table, QWidget* parent = nullptr);

    QString stringTable() const { return table; }
    QString text(const QString& key) const;

    // The navigation holding the page (null when it is not on one).
    NavigationController* navigation() const;

    // The account pages' request error alert: "ALERT_REQUEST_ERROR_TITLE", the message followed
    // by "ALERT_REQUEST_ERROR_APPEND_BODY", one button "ALERT_REQUEST_ERROR_BUTTON_DISMISS"; the
    // texts from the given table (the page's own when empty). Shown at once; deletes itself when
    // closed.
    AlertView* showRequestErrorAlert(const QString& message, const QString& alertTable = QString());
    // An alert of the page's table with a filled-in message and its buttons (cancel first, may be
    // empty); shown at once, deletes itself when closed.
    AlertView* showAlert(const QString& titleKey, const QString& message, const QString& cancelKey,
                         const QStringList& otherKeys = {});

    // Every placeholder of the text replaced by its value in one pass: a value is never searched
    // for placeholders or read as a format, whatever it holds.
    static QString fillPlaceholders(const QString& text, const Placeholders& values);

    // The navigation becomes [its root page, this page], without animation.
    void keepOnlyRootBelow();
    // The view of the page's parent controller (the navigation holding it, else the page).
    QWidget* parentView();
    // A web API runner's progress view placed over the parent controller's view.
    void attachToParentView(QWidget* progressView);
    // The action that starts the runner's call stays disabled while a call runs.
    static void disableWhileLoading(URLRequestViewController* runner, QWidget* action);

    // A Done button as the right item of the navigation bar, running donePressed.
    void addDoneButton();
    // The screen that presented the settings navigation dismisses it (animated).
    void dismissModalNavigation();

    // Pushes the page on the navigation holding this one, animated (deleted when there is none).
    void push(QWidget* page);
    // The page takes this one's place on the navigation (animated); this one is deleted later.
    void replaceWith(QWidget* page);
    // Pops back to the navigation's root page.
    void popToRoot();
    // The end of a Facebook sign-up or link: the sign-in type "FACEBOOK" and the user name are
    // stored, the start page is told to sign in (kAutoPilotSignIn) and shown again.
    void signInWithFacebookFromStartPage(const QString& username);

    // The web API's refusal of a user name: "ALERT_INVALID_USERNAME_TITLE" with its body, a
    // dismiss button (0) and a help button (1), from the page's table.
    AlertView* showInvalidUsernameAlert();

    // Opens a page of the maker's web site (or its short host) in the system browser.
    static void openWebPage(const QString& site, const QString& path);

protected:
    // Runs once, when the page is first shown.
    virtual void viewLoaded() {}
    void showEvent(QShowEvent* event) override;

private:
    QString table;
    bool loaded = false;
};
