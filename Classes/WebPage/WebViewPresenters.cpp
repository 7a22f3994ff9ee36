#include "Classes/WebPage/WebViewPresenters.h"

#include "Classes/Services/StringTable.h"
#include "Classes/Shell/FlipsideStartViewController.h"
#include "Classes/Shell/RootViewController.h"
#include "Classes/Shell/ZelkAppDelegate.h"
#include "Classes/Support/SupportViewController.h"
#include "Classes/Talk/MainViewController.h"
#include "Classes/WebPage/FacebookWebPage.h"
#include "Classes/WebPage/WebEngineCheck.h"
#include "Classes/WebPage/WebViewController.h"

namespace WebViewPresenters {

void install(ZelkAppDelegate& delegate) {
    // Facebook's login and dialog pages show in the app's web page.
    FacebookWebPage::install();
    // The talk screen's in-app pages (the activation help) live in the web page's library.
    ZelkAppDelegate::setWebPagePresenter(
        [&delegate](const QString& titleKey, const QString& destination, const QString& source) -> QWidget* {
            if (!WebEngineCheck::canOpenPages(delegate.rootViewController())) {
                return nullptr;
            }
            auto* page = new WebViewController(QStringLiteral("ModalWebView"));
            page->setWindowTitle(StringTable::text(QStringLiteral("MainViewController"), titleKey));
            page->setDestination(destination);
            page->setSource(source);
            page->setAuthParams(true);
            page->setShowDoneButton(true);
            QObject::connect(page, &WebViewController::dismissed, &delegate,
                             [&delegate] { delegate.rootViewController()->dismissModalViewController(true); });
            return page;
        });
    // A push's page: no account parameters, its web id as the one extra parameter.
    ZelkAppDelegate::setPushPagePresenter([&delegate](const QString& webId) -> QWidget* {
        if (!WebEngineCheck::canOpenPages(delegate.rootViewController())) {
            return nullptr;
        }
        auto* page = new WebViewController(QStringLiteral("ModalWebView"));
        page->setWindowTitle(StringTable::text(QStringLiteral("ZelkAppDelegate"), QStringLiteral("WEB_VIEW_PUSH_TITLE")));
        page->setDestination(QStringLiteral("push-web"));
        page->setSource(QStringLiteral("push"));
        page->setAuthParams(false);
        page->setExtraParameters({{QStringLiteral("web-id"), webId}});
        page->setShowDoneButton(true);
        QObject::connect(page, &WebViewController::dismissed, &delegate,
                         [&delegate] { delegate.rootViewController()->dismissModalViewController(true); });
        return page;
    });
    // The talk screen's support entry opens the support page, which lives there too.
    MainViewController::setSupportScreenMaker([] { return new SupportViewController; });
    // The settings' root menu opens pages of the web page's library.
    MainViewController::setSettingsMenuMaker([] { return new FlipsideStartViewController; });
}

} // namespace WebViewPresenters
