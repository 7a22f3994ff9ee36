#include "Classes/Support/TipsViewController.h"

#include "Classes/Services/NavigationController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"

#include "ui_TipsView.h"

#include <QtCore/QPropertyAnimation>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>

namespace {
const QString tipsTable = QStringLiteral("TipsViewController");

QIcon image(const QString& name) { return QIcon(QPixmap(QStringLiteral(":/Images/") + name)); }
} // namespace

TipsViewController::TipsViewController(QWidget* parent)
    : QWidget(parent), form(std::make_unique<Ui::TipsView>()), ui(*form) {
    ui.setupUi(this);
    tipsValue = tipsFromTable(tipsTable);

    pages = new QWidget;
    for (const Tip& tip : tipsValue) {
        auto* picture = new QLabel(pages);
        picture->setPixmap(QPixmap(QStringLiteral(":/Images/") + tip.image));
        picture->setAlignment(Qt::AlignCenter);
        picture->setScaledContents(true);
        pageImages << picture;
    }
    ui.scrollView->setWidget(pages);
    ui.scrollView->setWidgetResizable(false);
    ui.pageControl->setNumberOfPages(int(tipsValue.size()));
    layOutPages();
    updateShowAtStartupImage();
    updateFields();

    connect(ui.nextButton, &QAbstractButton::clicked, this, &TipsViewController::nextPressed);
    connect(ui.previousButton, &QAbstractButton::clicked, this, &TipsViewController::previousPressed);
    connect(ui.showAtStartupButton, &QAbstractButton::clicked, this, &TipsViewController::showAtStartupPressed);
    connect(ui.pageControl, &PageControl::valueChanged, this, &TipsViewController::pageControlChanged);
    connect(ui.scrollView->horizontalScrollBar(), &QScrollBar::valueChanged, this, &TipsViewController::scrolled);
}

TipsViewController::~TipsViewController() = default;

QLabel* TipsViewController::titleLabel() const { return ui.titleLabel; }
QTextBrowser* TipsViewController::textView() const { return ui.textView; }
QScrollArea* TipsViewController::scrollView() const { return ui.scrollView; }
PageControl* TipsViewController::pageControl() const { return ui.pageControl; }
QAbstractButton* TipsViewController::previousButton() const { return ui.previousButton; }
QAbstractButton* TipsViewController::nextButton() const { return ui.nextButton; }
QAbstractButton* TipsViewController::showAtStartupButton() const { return ui.showAtStartupButton; }

bool TipsViewController::shouldDisplayTips() { return Settings::sharedSettings().showTipsOnStartup(); }

QList<TipsViewController::Tip> TipsViewController::tipsFromTable(const QString& table) {
    QList<Tip> result;
    for (int n = 1;; ++n) {
        const QString titleKey = QStringLiteral("TIP_%1_TITLE").arg(n);
        const QString title = StringTable::text(table, titleKey);
        if (title == titleKey) {
            break;
        }
        result.append(Tip{QStringLiteral("Tips%1.png").arg(n), title,
                          StringTable::text(table, QStringLiteral("TIP_%1_DESCRIPTION").arg(n))});
    }
    return result;
}

int TipsViewController::currentPage() const { return ui.pageControl->currentPage(); }

void TipsViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOutPages();
}

void TipsViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (viewLoaded) {
        return;
    }
    viewLoaded = true;
    if (NavigationController* navigation = NavigationController::of(this)) {
        barWasHidden = navigation->isNavigationBarHidden();
        navigation->setNavigationBarHidden(true);
    }
}

void TipsViewController::layOutPages() {
    const QSize frame = ui.scrollView->viewport()->size();
    pages->resize(frame.width() * int(pageImages.size()), frame.height());
    for (int index = 0; index < pageImages.size(); ++index) {
        pageImages.at(index)->setGeometry(index * frame.width(), 0, frame.width(), frame.height());
    }
    ui.scrollView->horizontalScrollBar()->setValue(currentPage() * frame.width());
}

void TipsViewController::updateFields() {
    const int page = currentPage();
    if (page >= 0 && page < tipsValue.size()) {
        ui.titleLabel->setText(tipsValue.at(page).title);
        ui.textView->setPlainText(tipsValue.at(page).description);
    }
    const bool last = page >= tipsValue.size() - 1;
    ui.nextButton->setIcon(image(last ? QStringLiteral("TipsExit.png") : QStringLiteral("TipsNext.png")));
    ui.nextButton->setProperty("imageName", last ? "TipsExit.png" : "TipsNext.png");
}

void TipsViewController::updateShowAtStartupImage() {
    const bool show = Settings::sharedSettings().showTipsOnStartup();
    ui.showAtStartupButton->setIcon(image(show ? QStringLiteral("TipsShow.png") : QStringLiteral("TipsNoShow.png")));
    ui.showAtStartupButton->setProperty("imageName", show ? "TipsShow.png" : "TipsNoShow.png");
}

void TipsViewController::nextPressed() {
    const int page = currentPage();
    if (page >= tipsValue.size() - 1) {
        // Inside a navigation the tips leave it first, through the navigation; presented on their
        // own, the delegate dismisses them.
        if (NavigationController* navigation = NavigationController::of(this)) {
            navigation->setNavigationBarHidden(barWasHidden);
            navigation->removeViewController(this, true);
        }
        if (delegateValue) {
            delegateValue->tipsViewDismissed();
        }
        return;
    }
    ui.pageControl->setCurrentPage(page + 1);
    scrollToPage(page + 1);
}

void TipsViewController::previousPressed() {}

void TipsViewController::showAtStartupPressed() {
    Settings& settings = Settings::sharedSettings();
    settings.setShowTipsOnStartup(!settings.showTipsOnStartup());
    updateShowAtStartupImage();
}

void TipsViewController::pageControlChanged() { scrollToPage(currentPage()); }

void TipsViewController::scrollToPage(int page) {
    if (scrollAnimation) {
        scrollAnimation->stop();
    }
    auto* animation = new QPropertyAnimation(ui.scrollView->horizontalScrollBar(), "value", this);
    animation->setDuration(300);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setEndValue(page * ui.scrollView->viewport()->width());
    connect(animation, &QAbstractAnimation::finished, this, &TipsViewController::updateFields);
    scrollAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void TipsViewController::scrolled(int value) {
    // The user's own scrolling (wheel or bar): the page it rests on becomes current.
    if (scrollAnimation && scrollAnimation->state() == QAbstractAnimation::Running) {
        return;
    }
    const int width = ui.scrollView->viewport()->width();
    if (width <= 0) {
        return;
    }
    ui.pageControl->setCurrentPage(value / width);
    updateFields();
}
