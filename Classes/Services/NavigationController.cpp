#include "Classes/Services/NavigationController.h"

#include "Classes/Services/NavigationItem.h"
#include "Classes/Services/PlainTextLabels.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

NavigationController::NavigationController(QWidget* rootViewController, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("navigationBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(
        QStringLiteral("#navigationBar { background: black; } #navigationBar QLabel { color: white; "
                       "font-weight: bold; }"));
    bar->setFixedHeight(44);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 4, 6, 4);
    leftBox = new QWidget(bar);
    rightBox = new QWidget(bar);
    leftSlot = new QHBoxLayout(leftBox);
    rightSlot = new QHBoxLayout(rightBox);
    for (QHBoxLayout* side : {leftSlot, rightSlot}) {
        side->setContentsMargins(0, 0, 0, 0);
    }
    back = new QPushButton(bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->hide();
    leftSlot->addWidget(back);
    // Titles may carry a user's name.
    title = PlainTextLabels::plain(new QLabel(bar));
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setAlignment(Qt::AlignCenter);
    row->addWidget(leftBox);
    row->addWidget(title, 1);
    row->addWidget(rightBox);
    column->addWidget(bar);

    stack = new QStackedWidget(this);
    column->addWidget(stack, 1);

    tools = new QToolBar(this);
    tools->setObjectName(QStringLiteral("toolbar"));
    tools->hide();
    column->addWidget(tools);

    connect(back, &QPushButton::clicked, this, [this] { popViewController(true); });

    if (rootViewController) {
        pushViewController(rootViewController, false);
    }
}

NavigationController::~NavigationController() {
    // The bar borrows the top screen's buttons; they go back to the screen's item.
    clearBarButtons();
}

NavigationController* NavigationController::of(const QWidget* screen) {
    for (QWidget* parent = screen ? screen->parentWidget() : nullptr; parent;
         parent = parent->parentWidget()) {
        if (auto* navigation = qobject_cast<NavigationController*>(parent)) {
            return navigation;
        }
    }
    return nullptr;
}

void NavigationController::pushViewController(QWidget* screen, bool animated) {
    if (!screen || viewControllers().contains(screen)) {
        return;
    }
    screens.append(screen);
    adopt(screen);
    present(screen, animated);
}

void NavigationController::adopt(QWidget* screen) {
    stack->addWidget(screen);
    connect(NavigationItem::of(screen), &NavigationItem::changed, this, [this, screen] {
        if (topViewController() == screen) {
            refreshBar();
        }
    });
}

void NavigationController::release(QWidget* screen) {
    stack->removeWidget(screen);
    screen->hide();
    NavigationItem::of(screen)->disconnect(this);
    screen->deleteLater();
}

void NavigationController::setViewControllers(const QList<QWidget*>& list, bool animated) {
    QWidget* oldTop = topViewController();
    const QList<QWidget*> old = viewControllers();
    clearBarButtons();
    screens.clear();
    for (QWidget* screen : list) {
        if (screen && !viewControllers().contains(screen)) {
            screens.append(screen);
            if (!old.contains(screen)) {
                adopt(screen);
            }
        }
    }
    for (QWidget* screen : old) {
        if (!list.contains(screen)) {
            release(screen);
        }
    }
    if (topViewController() != oldTop) {
        present(topViewController(), animated);
    } else {
        refreshBar();
    }
}

QWidget* NavigationController::popViewController(bool animated) {
    const QList<QWidget*> removed = popAbove(int(screens.size()) - 2, animated);
    return removed.isEmpty() ? nullptr : removed.first();
}

QList<QWidget*> NavigationController::popToViewController(QWidget* screen, bool animated) {
    const qsizetype index = viewControllers().indexOf(screen);
    return index < 0 ? QList<QWidget*>() : popAbove(int(index), animated);
}

QList<QWidget*> NavigationController::popToRootViewController(bool animated) {
    return popAbove(0, animated);
}

void NavigationController::removeViewController(QWidget* screen, bool animated) {
    if (topViewController() == screen) {
        popViewController(animated);
        return;
    }
    QList<QWidget*> list = viewControllers();
    if (list.removeAll(screen) > 0) {
        setViewControllers(list, animated);
    }
}

QList<QWidget*> NavigationController::popAbove(int index, bool animated) {
    QList<QWidget*> removed;
    if (index < 0 || index >= screens.size() - 1) {
        return removed;
    }
    clearBarButtons();
    while (screens.size() > index + 1) {
        QPointer<QWidget> screen = screens.takeLast();
        if (screen) {
            release(screen);
            removed.prepend(screen);
        }
    }
    present(topViewController(), animated);
    return removed;
}

QList<QWidget*> NavigationController::viewControllers() const {
    QList<QWidget*> list;
    for (const QPointer<QWidget>& screen : screens) {
        if (screen) {
            list.append(screen);
        }
    }
    return list;
}

QWidget* NavigationController::topViewController() const {
    const QList<QWidget*> list = viewControllers();
    return list.isEmpty() ? nullptr : list.last();
}

void NavigationController::present(QWidget* screen, bool animated) {
    if (!screen) {
        return;
    }
    if (!isVisible()) {
        // Shown when the navigation appears.
        stack->setCurrentWidget(screen);
        refreshBar();
        appearancePending = true;
        return;
    }
    appearancePending = false;
    willShow(screen, animated);
    Q_EMIT willShowViewController(screen, animated);
    stack->setCurrentWidget(screen);
    refreshBar();
    Q_EMIT didShowViewController(screen, animated);
}

void NavigationController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (appearancePending) {
        present(topViewController(), false);
    }
}

void NavigationController::willShow(QWidget*, bool) {}

void NavigationController::clearBarButtons() {
    for (QPointer<QAbstractButton>* shown : {&shownLeft, &shownRight}) {
        if (*shown) {
            (*shown)->hide();
            (*shown)->setParent(nullptr);
        }
        *shown = nullptr;
    }
}

void NavigationController::refreshBar() {
    clearBarButtons();
    const QList<QWidget*> list = viewControllers();
    if (list.isEmpty()) {
        title->clear();
        back->hide();
        return;
    }
    NavigationItem* item = NavigationItem::of(list.last());
    title->setText(item->title());
    const bool canGoBack = list.size() > 1 && !item->hidesBackButton();
    if (canGoBack) {
        const QString below = NavigationItem::of(list.at(list.size() - 2))->title();
        back->setText(below.isEmpty() ? tr("Back") : below);
    }
    if (item->leftBarButton()) {
        shownLeft = item->leftBarButton();
        leftSlot->addWidget(shownLeft);
        shownLeft->show();
    }
    back->setVisible(canGoBack && !shownLeft);
    if (item->rightBarButton()) {
        shownRight = item->rightBarButton();
        rightSlot->addWidget(shownRight);
        shownRight->show();
    }
    // The title stays centred: both sides are as wide as the wider one.
    leftSlot->invalidate();
    rightSlot->invalidate();
    const int side = qMax(leftSlot->sizeHint().width(), rightSlot->sizeHint().width());
    leftBox->setFixedWidth(side);
    rightBox->setFixedWidth(side);
}

bool NavigationController::isNavigationBarHidden() const {
    return bar->isHidden();
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    bar->setHidden(hidden);
}

bool NavigationController::isToolbarHidden() const {
    return tools->isHidden();
}

void NavigationController::setToolbarHidden(bool hidden, bool) {
    tools->setHidden(hidden);
}
