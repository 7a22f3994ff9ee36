#include "Classes/WebPage/FacebookWebPage.h"

#include "Classes/WebPage/WebEngineCheck.h"
#include "Classes/WebPage/WebViewController.h"
#include "Classes/WebPage/WebEngineStart.h"
#include "ui_ModalWebView.h"

#include <QtWebEngineCore/QWebEngineCertificateError>
#include <QtWebEngineCore/QWebEngineLoadingInfo>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QApplication>
#include <QtWebEngineWidgets/QWebEngineView>

namespace {

QPointer<FacebookWebPage>& shown() {
    static QPointer<FacebookWebPage> page;
    return page;
}

// Asks the handler before every navigation of the main frame; a frame inside the page only
// ever loads web pages.
class AskingPage : public QWebEnginePage {
public:
    AskingPage(FacebookPageHandler* handler, QObject* parent)
        : QWebEnginePage(WebViewController::pageProfile(), parent), handler(handler) {
        connect(this, &QWebEnginePage::certificateError, this,
                [](QWebEngineCertificateError error) { WebViewController::checkCertificate(error); });
        // The login and dialogs end in addresses of their own schemes, which may come from a
        // redirect rather than a click: they must reach the navigation check below, which
        // never lets one out to the system.
        settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
    }
    // The window is going: nothing more reaches the handler.
    void forget() { handler = nullptr; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        (void)type;
        // Only web pages load here; any other address would be handed to the system.
        const bool webPage = WebViewController::loadsInPage(url.scheme().toLower());
        if (!isMainFrame) {
            return webPage;
        }
        if (!handler || !handler->pageShouldNavigate(url)) {
            return false;
        }
        return webPage;
    }

private:
    FacebookPageHandler* handler;
};

} // namespace

FacebookWebPage::FacebookWebPage(const QUrl& url, FacebookPageHandler& handler)
    : QWidget(nullptr, Qt::Dialog), handler(&handler) {
    WebEngineStart::beforeFirstPage();
    Ui::ModalWebView ui;
    ui.setupUi(this);
    view = ui.webView;
    setWindowTitle(QStringLiteral("Facebook"));
    ui.barTitle->setText(QStringLiteral("Facebook"));
    ui.doneButton->setText(tr("Cancel"));
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* page = new AskingPage(this->handler, view);
    view->setPage(page);
    ui.activityView->hide();
    connect(page, &QWebEnginePage::loadStarted, ui.activityView, &QWidget::show);
    connect(page, &QWebEnginePage::loadFinished, ui.activityView, &QWidget::hide);
    // A refused navigation ends as stopped, not failed: only real failures are reported.
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && this->handler) {
            this->handler->pageDidFailLoad(info.errorString());
        }
    });
    connect(ui.doneButton, &QPushButton::clicked, this, &FacebookWebPage::closePressed);
    // Over the app's window, as large as it: the page is the screen while it shows. Without a
    // window manager nothing is active: the app's window is then the one shown on its own.
    QWidget* over = QApplication::activeWindow();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (over == nullptr && window != this && window->isVisible() &&
            !(window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip)) {
            over = window;
        }
    }
    if (over != nullptr) {
        resize(over->size());
        move(over->pos());
    }
    shown() = this;
    show();
    // As the app's other pages: a blank page first, then Facebook's (the engine retries a first
    // navigation whose certificate was accepted only after a page is there).
    view->setHtml(QStringLiteral("<html><body></body></html>"));
    connect(page, &QWebEnginePage::loadFinished, this, [this, url] {
        if (!started) {
            started = true;
            view->load(url);
        }
    });
}

FacebookWebPage::~FacebookWebPage() {
    // The page goes before the view that shows it.
    delete view->page();
}

void FacebookWebPage::install() {
    FacebookClient::setPagePresenter([](const QUrl& url, FacebookPageHandler& handler) -> std::unique_ptr<FacebookPage> {
        // The client may close the page from inside one of the page's own calls: the window is
        // hidden at once and deleted once that call has returned.
        struct Deferred : FacebookPage {
            QPointer<FacebookWebPage> window;
            ~Deferred() override {
                if (window) {
                    window->dismiss();
                }
            }
        };
        // Where the web engine cannot start the user hears why, and the client that the page
        // failed.
        if (!WebEngineCheck::canOpenPages(QApplication::activeWindow())) {
            return nullptr;
        }
        auto deferred = std::make_unique<Deferred>();
        deferred->window = new FacebookWebPage(url, handler);
        return deferred;
    });
}

FacebookWebPage* FacebookWebPage::current() { return shown(); }

void FacebookWebPage::dismiss() {
    handler = nullptr;
    static_cast<AskingPage*>(view->page())->forget();
    hide();
    deleteLater();
}

void FacebookWebPage::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    closePressed();
}

void FacebookWebPage::closePressed() {
    if (handler) {
        handler->pageClosedByUser();
    }
}
