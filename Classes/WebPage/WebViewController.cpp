#include "Classes/WebPage/WebViewController.h"
#include "Classes/WebPage/WebEngineStart.h"

#include "Classes/Services/AlertView.h"
#include "Classes/Services/AppLog.h"
#include "Classes/Services/LanguagesManager.h"
#include "Classes/Services/NavigationController.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Services/WebAPI.h"
#include "ui_ModalWebView.h"
#include "ui_WebView.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QDesktopServices>
#include <QtGui/QKeyEvent>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslError>
#include <QtWebEngineCore/QWebEngineCertificateError>
#include <QtWebEngineCore/QWebEngineLoadingInfo>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineUrlRequestJob>
#include <QtWebEngineCore/QWebEngineUrlScheme>
#include <QtWebEngineCore/QWebEngineUrlSchemeHandler>
#include <QtWebEngineWidgets/QWebEngineView>

namespace {

const QString tableName = QStringLiteral("WebViewController");
const QByteArray appScheme = "zelk";
const QByteArray outsideScheme = "sfri";

// The special schemes never load inside the page; this answers anything that gets past the
// navigation filter.
class RefusingSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

// Whether the user has just clicked or pressed Return, Enter or Space in the view: the only
// moment a link of the page may leave it. Each such input lets at most one address out.
class UserAction : public QObject {
public:
    explicit UserAction(QWidget* view) : QObject(view), view(view) { QCoreApplication::instance()->installEventFilter(this); }

    bool take() {
        const bool recent = last.isValid() && !last.hasExpired(userActionMilliseconds);
        last.invalidate();
        return recent;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        bool input = event->type() == QEvent::MouseButtonRelease;
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            input = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
        }
        if (input && event->spontaneous() && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget == view || view->isAncestorOf(widget)) {
                last.start();
            }
        }
        return false;
    }

private:
    // The engine asks about the link some milliseconds after the input (tens on a loaded machine).
    static constexpr qint64 userActionMilliseconds = 1000;
    QWidget* view;
    QElapsedTimer last;
};

// Decides on every navigation of the page and checks the server's certificate.
class FilteringPage : public QWebEnginePage {
public:
    FilteringPage(QWebEngineProfile* profile, QWebEngineView* view)
        : QWebEnginePage(profile, view), userAction(new UserAction(view)) {
        connect(this, &QWebEnginePage::certificateError, this, &FilteringPage::checkCertificate);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        const QString scheme = url.scheme().toLower();
        // The first link followed after the user's input is the one the input was for.
        const bool byUser = type == NavigationTypeLinkClicked && userAction->take();
        if (WebViewController::loadsInPage(scheme)) {
            return true;
        }
        // Leaving the page, for the browser, the desktop or the app: only the user's own click
        // on a link of the page itself, never a frame inside it or a script on its own.
        if (!isMainFrame || !byUser) {
            appLog(QStringLiteral("Web page: refused a ") + scheme.left(40) +
                   QStringLiteral(" address that the user did not open"));
            return false;
        }
        if (scheme == QLatin1String(outsideScheme)) {
            QByteArray link = url.toEncoded();
            link.replace(0, outsideScheme.size() + 3, "http://");
            QDesktopServices::openUrl(QUrl::fromEncoded(link));
            return false;
        }
        if (scheme == QLatin1String(appScheme)) {
            QDesktopServices::openUrl(url);
            return false;
        }
        // The engine hands it to the desktop.
        return true;
    }

private:
    void checkCertificate(QWebEngineCertificateError error) { WebViewController::checkCertificate(error); }

    UserAction* userAction;
};

QWebEngineProfile* offTheRecordProfile() {
    // Nothing of the pages (cookies, cache, storage) is written to disk.
    static QWebEngineProfile* profile = [] {
        auto* made = new QWebEngineProfile(QCoreApplication::instance());
        auto* handler = new RefusingSchemeHandler(made);
        made->installUrlSchemeHandler(appScheme, handler);
        made->installUrlSchemeHandler(outsideScheme, handler);
        return made;
    }();
    return profile;
}

void registerSchemesAtLoad() {
    WebViewController::registerSchemes();
}
Q_CONSTRUCTOR_FUNCTION(registerSchemesAtLoad)

} // namespace

// The engine trusts the system store only; a page of a server configured with its own CA file
// is accepted when its chain verifies against that file for the page's host.
void WebViewController::checkCertificate(QWebEngineCertificateError error) {
    const QString caFile = Settings::sharedSettings().webAPICAFile();
    const QList<QSslCertificate> chain = error.certificateChain();
    bool trusted = false;
    if (!caFile.isEmpty() && !chain.isEmpty()) {
        const QList<QSslCertificate> authorities = QSslCertificate::fromPath(caFile, QSsl::Pem);
        QSslConfiguration previous = QSslConfiguration::defaultConfiguration();
        QSslConfiguration checking = previous;
        checking.setCaCertificates(authorities);
        QSslConfiguration::setDefaultConfiguration(checking);
        trusted = !authorities.isEmpty() && QSslCertificate::verify(chain, error.url().host()).isEmpty();
        QSslConfiguration::setDefaultConfiguration(previous);
    }
    if (trusted) {
        error.acceptCertificate();
    } else {
        appLog(QStringLiteral("Web page: certificate of ") + error.url().host() + QStringLiteral(" refused: ") +
               error.description());
        error.rejectCertificate();
    }
}

QWebEngineProfile* WebViewController::pageProfile() { return offTheRecordProfile(); }

bool WebViewController::loadsInPage(const QString& scheme) {
    return scheme == QLatin1String("https") || scheme == QLatin1String("http") || scheme == QLatin1String("data") ||
           scheme == QLatin1String("about");
}

void WebViewController::registerSchemes() {
    for (const QByteArray& name : {appScheme, outsideScheme}) {
        if (QWebEngineUrlScheme::schemeByName(name).name().isEmpty()) {
            QWebEngineUrlScheme scheme(name);
            scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
            QWebEngineUrlScheme::registerScheme(scheme);
        }
    }
}

WebViewController::WebViewController(const QString& interfaceFile, QWidget* parent)
    : DismissableNavigationViewController(parent), modal(interfaceFile != QLatin1String("WebView")) {
    WebEngineStart::beforeFirstPage();
    if (modal) {
        Ui::ModalWebView ui;
        ui.setupUi(this);
        view = ui.webView;
        activity = ui.activityView;
        done = ui.doneButton;
        connect(ui.doneButton, &QPushButton::clicked, this, &WebViewController::donePressed);
        connect(this, &QWidget::windowTitleChanged, ui.barTitle, &QLabel::setText);
    } else {
        Ui::WebView ui;
        ui.setupUi(this);
        view = ui.webView;
        activity = ui.activityView;
    }
    activity->hide();
    view->setPage(new FilteringPage(offTheRecordProfile(), view));
    connect(view->page(), &QWebEnginePage::loadStarted, activity, &QWidget::show);
    connect(view->page(), &QWebEnginePage::loadFinished, this, &WebViewController::loadFinished);
    // A refused navigation ends as stopped, not failed: only real failures are reported.
    connect(view->page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
            loadFailed(info.errorString());
        }
    });
}

WebViewController::~WebViewController() {
    // The page goes before the view that shows it.
    if (view) {
        delete view->page();
    }
}

void WebViewController::showEvent(QShowEvent* event) {
    DismissableNavigationViewController::showEvent(event);
    if (!started) {
        start();
    }
}

void WebViewController::start() {
    started = true;
    if (modal && !showDone && done) {
        done->hide();
    }
    loadedInitialValue = false;
    view->setHtml(QStringLiteral("<html><body style=\"background-color:#000000\"></body></html>"));
}

QByteArray WebViewController::pageURL() const {
    QByteArray url = WebAPI::base().toUtf8() + "/inapp_start.php";
    url += "?source=" + sourceValue.toUtf8();
    if (!destinationValue.isNull()) {
        url += "&destination=" + WebAPI::encodedValue(destinationValue);
    }
    if (authParamsValue) {
        Settings& settings = Settings::sharedSettings();
        url += "&udid=";
        url += "&authtype=" + WebAPI::encodedValue(settings.signinType());
        url += "&username=" + WebAPI::encodedValue(settings.username());
        url += "&password=" + WebAPI::encodedValue(settings.password());
        url += "&fbtoken=" + WebAPI::encodedValue(settings.facebookAccessToken());
        url += "&currentFrequency=" + QByteArray::number(settings.channel());
    }
    url += "&lang=" + LanguagesManager::firstPreferredLanguage().toUtf8();
    for (const auto& [key, value] : extras) {
        url += '&' + key.toUtf8() + '=' + WebAPI::encodedValue(value);
    }
    return url;
}

void WebViewController::loadFinished(bool ok) {
    activity->hide();
    if (!loadedInitialValue) {
        loadedInitialValue = true;
        // The URL carries the account's password: only the page wanted is logged.
        appLog(QStringLiteral("Web page: opening ") + sourceValue + QStringLiteral(" -> ") + destinationValue);
        const QUrl url = QUrl::fromEncoded(pageURL());
        if (!WebAPI::isSecure(url)) {
            loadFailed(StringTable::text(tableName, QStringLiteral("ERROR_ADDRESS_NOT_SECURE")));
            return;
        }
        view->load(url);
    } else if (ok) {
        pageLoaded = true;
    }
}

void WebViewController::loadFailed(const QString& description) {
    if (alert) {
        return;
    }
    appLog(QStringLiteral("Web page: a load failed: ") + description);
    alert = AlertView::fromTable(this, tableName, QStringLiteral("ALERT_REQUEST_ERROR_TITLE"),
                                 formatText(StringTable::text(tableName, QStringLiteral("ALERT_REQUEST_ERROR_BODY")),
                                            {description}),
                                 QStringLiteral("ALERT_REQUEST_ERROR_BUTTON_DISMISS"), {});
    connect(alert, &AlertView::clickedButtonAtIndex, this, &WebViewController::alertAnswered);
    alert->show();
}

void WebViewController::alertAnswered() {
    activity->hide();
    if (alert) {
        alert->deleteLater();
    }
    if (!pageLoaded) {
        // The page itself never arrived: nothing to stay for.
        close();
    }
}

void WebViewController::donePressed() {
    if (delegateValue) {
        delegateValue->webViewDismissed();
    }
    close();
}

void WebViewController::close() {
    NavigationController* navigation = modal ? nullptr : NavigationController::of(this);
    if (navigation) {
        // The pushed page goes back in its navigation.
        navigation->removeViewController(this, true);
    } else {
        hide();
    }
    Q_EMIT dismissed();
}
