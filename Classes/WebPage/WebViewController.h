#pragma once

#include "Classes/WebPage/DismissableNavigationViewController.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include "Classes/Services/AlertView.h"
class QProgressBar;
class QWebEngineView;
class QWebEngineProfile;
class QWebEngineCertificateError;

// Told when the user closes the page.
class WebViewControllerDelegate {
public:
    virtual ~WebViewControllerDelegate() = default;
    virtual void webViewDismissed() = 0;
};

// A page of the maker's web API shown inside the app: a black blank page first, then
// base/inapp_start.php with where the user comes from, the page wanted, optionally who the user
// is, the language and extra values. Links of the schemes "sfri" (opened in the browser as http)
// and "zelk" (the app's own) never open inside the page; they, and any other address the page
// cannot load itself, leave it only when the user clicked the link in the page itself (never
// from a frame inside it, never from a script on its own). The page's address must be HTTPS.
// Pushed inside the settings navigation ("WebView") or presented with a bar of its own
// ("ModalWebView"). Main thread.
class WebViewController : public DismissableNavigationViewController {
    Q_OBJECT
public:
    using Parameters = QList<QPair<QString, QString>>;

    // interfaceFile: "WebView" or "ModalWebView" (any other name is the modal form).
    explicit WebViewController(const QString& interfaceFile, QWidget* parent = nullptr);
    ~WebViewController() override;

    QString source() const { return sourceValue; }
    void setSource(const QString& value) { sourceValue = value; }
    QString destination() const { return destinationValue; }
    void setDestination(const QString& value) { destinationValue = value; }
    bool authParams() const { return authParamsValue; }
    void setAuthParams(bool value) { authParamsValue = value; }
    Parameters extraParameters() const { return extras; }
    void setExtraParameters(const Parameters& value) { extras = value; }
    bool showDoneButton() const { return showDone; }
    void setShowDoneButton(bool value) { showDone = value; }
    WebViewControllerDelegate* delegate() const { return delegateValue; }
    void setDelegate(WebViewControllerDelegate* value) { delegateValue = value; }
    bool isModal() const { return modal; }
    bool loadedInitial() const { return loadedInitialValue; }

    // The page URL of the current values, in its escaped form.
    QByteArray pageURL() const;

    void donePressed();

    QWebEngineView* webView() const { return view; }
    QProgressBar* activityView() const { return activity; }
    QWidget* doneButton() const { return done; }
    // The failure alert on screen, if any.
    AlertView* failureAlert() const { return alert; }

    // Registers the schemes "zelk" and "sfri" with the web engine; must run before the
    // application object exists (done when the program loads).
    static void registerSchemes();

    // What every in-app page shares: a profile that writes nothing to disk and refuses the
    // special schemes, and the check of a certificate the system store does not trust against
    // the configured CA file.
    static QWebEngineProfile* pageProfile();
    static void checkCertificate(QWebEngineCertificateError error);
    // Whether an address of the scheme (lower case) loads inside a page: the web's own schemes.
    // An address of any other leaves the page, for the desktop or the app.
    static bool loadsInPage(const QString& scheme);

Q_SIGNALS:
    // The page closed itself (Done, or its own first load failed).
    void dismissed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void start();
    void loadFinished(bool ok);
    void loadFailed(const QString& description);
    void alertAnswered();
    void close();

    QString sourceValue;
    QString destinationValue;
    bool authParamsValue = false;
    Parameters extras;
    bool showDone = true;
    WebViewControllerDelegate* delegateValue = nullptr;
    bool modal = false;
    bool loadedInitialValue = false;
    bool pageLoaded = false;
    bool started = false;

    QWebEngineView* view = nullptr;
    QProgressBar* activity = nullptr;
    QWidget* done = nullptr;
    QPointer<AlertView> alert;
};
