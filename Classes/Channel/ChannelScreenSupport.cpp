#include "Classes/Channel/ChannelScreenSupport.h"

#include "Classes/Services/Colors.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Services/NavigationController.h"
#include "Classes/Services/NavigationItem.h"
#include "Classes/Services/PlainTextLabels.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Channel/FrequencyLocksController.h"
#include "Classes/Channel/ModalAudioController.h"
#include "Classes/Services/FriendsController.h"
#include "Classes/Talk/AlertsViewController.h"
#include "Classes/Talk/MainViewController.h"

#include <QtCore/QLocale>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

TalkScreenLinks TalkScreenLinks::of(MainViewController* talkScreen) {
    TalkScreenLinks links;
    if (!talkScreen) {
        return links;
    }
    QPointer<MainViewController> talk(talkScreen);
    links.gandryClient = talkScreen->gandryClient();
    links.frequency = [talk] { return talk ? talk->frequency() : 0; };
    links.keysModel = talkScreen->frequencyLocksController();
    links.friendsModel = talkScreen->friendsController();
    links.modalAudioController = talkScreen->modalAudioController();
    links.resetMWI = [talk] {
        if (talk) {
            talk->resetMWI();
        }
    };
    links.gandryUsername = talkScreen->gandryUsername();
    return links;
}

QString frequencyTitle(int frequency) { return formatText(QStringLiteral("@%03d"), {frequency}); }

namespace ScreenNavigation {

void push(QWidget* from, QWidget* screen) {
    if (NavigationController* navigation = NavigationController::of(from)) {
        navigation->pushViewController(screen, true);
        return;
    }
    screen->setAttribute(Qt::WA_DeleteOnClose);
    screen->show();
}

void pop(QWidget* screen) {
    NavigationController* navigation = NavigationController::of(screen);
    if (navigation && navigation->topViewController() == screen) {
        navigation->popViewController(true);
        return;
    }
    if (!navigation) {
        screen->close();
    }
}

void dismissNavigation(QWidget* screen, QWidget* presenter) {
    QWidget* presented = presenter ? ModalPresentation::presentedViewController(presenter) : nullptr;
    if (!presented) {
        presented = NavigationController::of(screen);
    }
    if (presented && ModalPresentation::presentingViewController(presented)) {
        ModalPresentation::dismiss(presented, true);
        return;
    }
    (presented ? presented : screen)->window()->close();
}

QWidget* overlayHost(QWidget* screen) {
    NavigationController* navigation = NavigationController::of(screen);
    return navigation ? static_cast<QWidget*>(navigation) : screen;
}

} // namespace ScreenNavigation

QPushButton* installRightBarButton(QWidget* screen, const QString& text) {
    auto* button = new QPushButton(text);
    button->setObjectName(QStringLiteral("rightBarButton"));
    NavigationItem::of(screen)->setRightBarButton(button);
    return button;
}

QPushButton* rightBarButton(QWidget* screen) {
    return qobject_cast<QPushButton*>(NavigationItem::of(screen)->rightBarButton());
}

ActionToolbar::ActionToolbar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("actionToolbar"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#actionToolbar { background-color: rgba(0, 0, 0, 160); }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->addStretch(1);
    row->addStretch(1);
    hide();
}

QPushButton* ActionToolbar::setAction(const QString& title, std::function<void()> action, int width) {
    delete button;
    button = new QPushButton(title, this);
    button->setDefault(true);
    if (width > 0) {
        button->setFixedWidth(width);
    }
    connect(button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    static_cast<QHBoxLayout*>(layout())->insertWidget(1, button);
    return button;
}

void ActionToolbar::followTicks(int count) {
    if (count == 1) {
        show();
    } else if (count == 0) {
        hide();
    }
}

TableCell::TableCell(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    icon = new QLabel(this);
    icon->hide();
    row->addWidget(icon);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    // Rows show names and messages of other users: as typed.
    title = PlainTextLabels::plain(new QLabel(this));
    title->setObjectName(QStringLiteral("textLabel"));
    subtitle = PlainTextLabels::plain(new QLabel(this));
    subtitle->setObjectName(QStringLiteral("detailTextLabel"));
    subtitle->hide();
    column->addWidget(title);
    column->addWidget(subtitle);
    row->addLayout(column, 1);
    accessory = new QLabel(this);
    row->addWidget(accessory);
    setTextColor(title, Colors::tablesText());
    setTextColor(subtitle, Colors::tablesSubText());
}

void TableCell::setIcon(const QString& imageName) {
    icon->setPixmap(imageName.isEmpty() ? QPixmap() : appImage(imageName));
    icon->setVisible(!imageName.isEmpty());
}

void TableCell::setAccessoryImage(const QString& imageName) {
    accessoryName = imageName;
    accessory->setPixmap(imageName.isEmpty() ? QPixmap() : appImage(imageName));
}

void TableCell::setAccessoryView(QWidget* view) {
    delete accessoryWidget;
    accessoryWidget = view;
    if (view) {
        view->setParent(this);
        layout()->addWidget(view);
    }
}

void styleTable(QListWidget* list) {
    list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; border: none; }"
                                       " QListWidget::item { border-bottom: 1px solid %1; }")
                            .arg(Colors::tablesSeparator().name()));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
}

void setTextColor(QLabel* label, const QColor& colour) {
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
}

QPixmap appImage(const QString& name) { return QPixmap(QStringLiteral(":/Images/") + name); }

QString listDate(const QDateTime& date) {
    return QLocale().toString(date.toLocalTime(), QStringLiteral("d MMM yyyy"));
}
