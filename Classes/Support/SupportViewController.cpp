#include "Classes/Support/SupportViewController.h"

#include "Classes/Services/NavigationController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"

#include "ui_SupportView.h"

#include <QtCore/QSysInfo>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

namespace {
const QString table = QStringLiteral("SupportViewController");
} // namespace

SupportViewController::SupportViewController(QWidget* parent)
    : DismissableNavigationViewController(parent), form(std::make_unique<Ui::SupportView>()) {
    Ui::SupportView& ui = *form;
    ui.setupUi(this);
    setWindowTitle(StringTable::text(table, QStringLiteral("NAV_TITLE")));
    ui.tipsButton->setText(StringTable::text(table, QStringLiteral("TIPS_BUTTON")));
    ui.supportCenterButton->setText(StringTable::text(table, QStringLiteral("SUPPORT_CENTER_BUTTON")));
    ui.feedbackButton->setText(StringTable::text(table, QStringLiteral("FEEDBACK_BUTTON")));
    connect(ui.tipsButton, &QAbstractButton::clicked, this, &SupportViewController::tipsPressed);
    connect(ui.supportCenterButton, &QAbstractButton::clicked, this, &SupportViewController::supportCenterPressed);
    connect(ui.feedbackButton, &QAbstractButton::clicked, this, &SupportViewController::feedbackPressed);
}

SupportViewController::~SupportViewController() = default;

void SupportViewController::push(QWidget* screen) {
    if (auto* navigation = NavigationController::of(this)) {
        navigation->pushViewController(screen);
    } else {
        screen->setAttribute(Qt::WA_DeleteOnClose);
        screen->show();
    }
}

void SupportViewController::tipsPressed() {
    auto* tips = new TipsViewController;
    tips->setDelegate(this);
    push(tips);
}

void SupportViewController::tipsViewDismissed() {
    if (auto* navigation = NavigationController::of(this)) {
        navigation->setNavigationBarHidden(false, false);
    }
}

void SupportViewController::supportCenterPressed() {
    QDesktopServices::openUrl(QUrl(Settings::sharedSettings().supportCenterURL()));
}

WebViewController::Parameters SupportViewController::feedbackParameters() {
    return {
        {QStringLiteral("zelkversion"), QStringLiteral(ZELK_VERSION)},
        {QStringLiteral("model"), QSysInfo::currentCpuArchitecture()},
        {QStringLiteral("systemname"), QSysInfo::productType()},
        {QStringLiteral("systemversion"), QSysInfo::productVersion()},
    };
}

void SupportViewController::feedbackPressed() {
    auto* page = new WebViewController(QStringLiteral("WebView"));
    page->setWindowTitle(StringTable::text(table, QStringLiteral("WEB_VIEW_FEEDBACK_TITLE")));
    page->setDestination(QStringLiteral("feedback"));
    page->setSource(QStringLiteral("settings"));
    page->setAuthParams(true);
    page->setExtraParameters(feedbackParameters());
    page->setModalParentViewController(modalParentViewController());
    push(page);
}
