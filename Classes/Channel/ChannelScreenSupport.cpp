#include "Classes/Channel/ChannelScreenSupport.h"

#include "Classes/Services/Colors.h"
#include "Classes/Services/SafeFormat.h"

#include <QtCore/QLocale>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

QString frequencyTitle(int frequency) { return formatText(QStringLiteral("@%03d"), {frequency}); }

namespace ScreenNavigation {

namespace {

QStackedWidget* navigationOf(QWidget* screen) {
    return screen ? qobject_cast<QStackedWidget*>(screen->parentWidget()) : nullptr;
}

} // namespace

void push(QWidget* from, QWidget* screen) {
    if (QStackedWidget* navigation = navigationOf(from)) {
        navigation->addWidget(screen);
        navigation->setCurrentWidget(screen);
        return;
    }
    screen->setAttribute(Qt::WA_DeleteOnClose);
    screen->show();
}

void pop(QWidget* screen) {
    if (QStackedWidget* navigation = navigationOf(screen)) {
        const int index = navigation->indexOf(screen);
        if (index > 0) {
            navigation->setCurrentIndex(index - 1);
        }
        navigation->removeWidget(screen);
        screen->hide();
        screen->deleteLater();
        return;
    }
    screen->close();
}

void dismissNavigation(QWidget* screen) {
    QStackedWidget* navigation = navigationOf(screen);
    QWidget* top = navigation ? navigation->window() : screen->window();
    top->close();
}

QWidget* overlayHost(QWidget* screen) {
    QStackedWidget* navigation = navigationOf(screen);
    return navigation ? static_cast<QWidget*>(navigation) : screen;
}

} // namespace ScreenNavigation

ScreenBar::ScreenBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("screenBar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 4);
    column->setSpacing(2);
    promptLabel = new QLabel(this);
    promptLabel->setAlignment(Qt::AlignCenter);
    promptLabel->hide();
    column->addWidget(promptLabel);
    auto* row = new QHBoxLayout;
    titleLabel = new QLabel(this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setStyleSheet(QStringLiteral("font-weight: bold;"));
    row->addWidget(titleLabel, 1);
    column->addLayout(row);
}

void ScreenBar::setTitle(const QString& title) { titleLabel->setText(title); }

QString ScreenBar::title() const { return titleLabel->text(); }

QPushButton* ScreenBar::rightItem(const QString& text) {
    if (!right) {
        right = new QPushButton(text, this);
        right->setObjectName(QStringLiteral("rightItem"));
        static_cast<QHBoxLayout*>(layout()->itemAt(1)->layout())->addWidget(right);
    }
    return right;
}

void ScreenBar::setPrompt(const QString& prompt) {
    promptLabel->setText(prompt);
    promptLabel->setVisible(!prompt.isEmpty());
}

void ScreenBar::setTitleView(QWidget* view) {
    auto* row = static_cast<QHBoxLayout*>(layout()->itemAt(1)->layout());
    titleLabel->hide();
    row->insertWidget(0, view, 1);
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
    title = new QLabel(this);
    title->setObjectName(QStringLiteral("textLabel"));
    subtitle = new QLabel(this);
    subtitle->setObjectName(QStringLiteral("detailTextLabel"));
    subtitle->hide();
    column->addWidget(title);
    column->addWidget(subtitle);
    row->addLayout(column, 1);
    accessory = new QLabel(this);
    row->addWidget(accessory);
    QPalette colours = title->palette();
    colours.setColor(QPalette::WindowText, Colors::tablesText());
    title->setPalette(colours);
    colours.setColor(QPalette::WindowText, Colors::tablesSubText());
    subtitle->setPalette(colours);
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
    QPalette colours = list->palette();
    colours.setColor(QPalette::Base, Colors::tablesBackground());
    list->setPalette(colours);
    list->setStyleSheet(QStringLiteral("QListWidget::item { border-bottom: 1px solid %1; }")
                            .arg(Colors::tablesSeparator().name()));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
}

QPixmap appImage(const QString& name) { return QPixmap(QStringLiteral(":/Images/") + name); }

QString listDate(const QDateTime& date) {
    return QLocale().toString(date.toLocalTime(), QStringLiteral("d MMM yyyy"));
}
