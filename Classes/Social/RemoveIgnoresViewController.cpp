#include "Classes/Social/RemoveIgnoresViewController.h"

#include "Classes/Services/Colors.h"
#include "Classes/Services/NavigationController.h"
#include "Classes/Services/NavigationItem.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Social/ActionToolbar.h"
#include "Classes/Social/RemoveIgnoresViewControllerDelegate.h"
#include "Classes/Social/SocialTableCell.h"
#include "ui_RemoveIgnores.h"

#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolBar>

namespace {

const QString tableName = QStringLiteral("RemoveIgnoresViewController");

bool isFriend(const QVariantMap& entry) { return entry.value(QStringLiteral("isFriend")).toBool(); }
QString nameOf(const QVariantMap& entry) { return entry.value(QStringLiteral("name")).toString(); }

} // namespace

RemoveIgnoresViewController::RemoveIgnoresViewController(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::RemoveIgnores>()) {
    ui->setupUi(this);
    ui->emptyImage->setPixmap(SocialTableCell::image(QStringLiteral("IgnoreListEmpty.png")));
    ui->emptyTextView->setText(StringTable::text(tableName, QStringLiteral("EMPTY_LIST")));
    connect(ui->ignoresTable, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* row) { toggleRow(ui->ignoresTable->row(row)); });
}

RemoveIgnoresViewController::~RemoveIgnoresViewController() = default;

void RemoveIgnoresViewController::setTalkScreen(const TalkScreenHandle& talkScreen) {
    talkScreenIgnores = std::make_unique<TalkScreenIgnoreList>(talkScreen);
    delegateValue = talkScreenIgnores.get();
    talkScreen.closeWithTalkScreen(this);
}

QListWidget* RemoveIgnoresViewController::ignoresTable() const { return ui->ignoresTable; }
QWidget* RemoveIgnoresViewController::emptyImage() const { return ui->emptyImage; }
QWidget* RemoveIgnoresViewController::emptyTextView() const { return ui->emptyTextView; }

void RemoveIgnoresViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!viewLoaded) {
        viewLoaded = true;
        viewDidLoad();
    }
}

void RemoveIgnoresViewController::viewDidLoad() {
    entries.clear();
    if (delegateValue) {
        for (const QVariant& entry : delegateValue->getIgnoreList()) {
            entries.append(entry.toMap());
        }
    }
    NavigationItem::of(this)->setTitle(
        formatText(StringTable::text(tableName, QStringLiteral("NAV_TITLE")), {static_cast<int>(entries.size())}));
    SocialTableCell::style(ui->ignoresTable, Colors::tablesBackground(), Colors::tablesSeparator());
    for (const QVariantMap& entry : entries) {
        ui->ignoresTable->addItem(makeRow(entry));
    }
    const bool empty = entries.isEmpty();
    ui->emptyImage->setVisible(empty);
    ui->emptyTextView->setVisible(empty);
    ui->ignoresTable->setHidden(empty);
}

QPixmap RemoveIgnoresViewController::getAccessoryViewCheckWithFriend(bool friendEntry) {
    return SocialTableCell::image(friendEntry ? QStringLiteral("FriendsCheckMark.png")
                                              : QStringLiteral("WhispersCheckMark.png"));
}

QListWidgetItem* RemoveIgnoresViewController::makeRow(const QVariantMap& entry) const {
    QListWidgetItem* row = SocialTableCell::makeRow(nameOf(entry));
    SocialTableCell::setImage(row, isFriend(entry) ? QStringLiteral("IgnoreListFriendIcon.png")
                                                   : QStringLiteral("IgnoreListWhisperIcon.png"));
    if (checked.contains(nameOf(entry))) {
        row->setData(SocialTableCell::AccessoryRole, getAccessoryViewCheckWithFriend(isFriend(entry)));
    }
    return row;
}

void RemoveIgnoresViewController::toggleRow(int row) {
    if (row < 0 || row >= entries.size()) {
        return;
    }
    const QString name = nameOf(entries.at(row));
    if (!checked.removeOne(name)) {
        checked.append(name);
    }
    ui->ignoresTable->item(row)->setData(
        SocialTableCell::AccessoryRole,
        checked.contains(name) ? QVariant(getAccessoryViewCheckWithFriend(isFriend(entries.at(row)))) : QVariant());
    NavigationController* navigation = NavigationController::of(this);
    if (!navigation) {
        return;
    }
    if (checked.size() == 1) {
        removeButtonValue = ActionToolbar::button(StringTable::text(tableName, QStringLiteral("ACTION_BUTTON_REMOVE")));
        connect(removeButtonValue, &QPushButton::clicked, this, &RemoveIgnoresViewController::removePressed);
        ActionToolbar::show(navigation, {removeButtonValue});
    } else if (checked.isEmpty()) {
        hideToolbar();
    }
}

void RemoveIgnoresViewController::hideToolbar() {
    if (NavigationController* navigation = NavigationController::of(this)) {
        navigation->setToolbarHidden(true, true);
    }
}

void RemoveIgnoresViewController::removePressed() {
    const QList<QVariantMap> before = entries;
    QList<int> removedRows;
    for (const QString& name : checked) {
        if (delegateValue) {
            delegateValue->removeIgnoreListEntryForUsername(name);
        }
        for (qsizetype index = 0; index < entries.size(); ++index) {
            if (nameOf(entries.at(index)) == name) {
                entries.removeAt(index);
                break;
            }
        }
        for (qsizetype index = 0; index < before.size(); ++index) {
            if (nameOf(before.at(index)) == name && !removedRows.contains(static_cast<int>(index))) {
                removedRows.append(static_cast<int>(index));
                break;
            }
        }
    }
    // Rows go from the bottom up, so the row numbers of the list as loaded stay right.
    std::sort(removedRows.begin(), removedRows.end(), std::greater<int>());
    for (int row : removedRows) {
        delete ui->ignoresTable->takeItem(row);
    }
    checked.clear();
    hideToolbar();
    if (refreshDelegateValue) {
        refreshDelegateValue->ignoreListChanged();
    }
}
