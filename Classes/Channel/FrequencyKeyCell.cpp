#include "Classes/Channel/FrequencyKeyCell.h"

#include "Classes/Channel/ChannelScreenSupport.h"
#include "Classes/Services/PlainTextLabels.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/StringTable.h"
#include "ui_FrequencyKeyCell.h"

namespace {
const QString table = QStringLiteral("FrequencyKeyCell");
}

FrequencyKeyCell::FrequencyKeyCell(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::FrequencyKeyCell>()) {
    ui->setupUi(this);
    // The key holder's name, as typed.
    PlainTextLabels::plain(ui->nameLabel);
}

FrequencyKeyCell::~FrequencyKeyCell() = default;

QLabel* FrequencyKeyCell::nameLabel() const { return ui->nameLabel; }
QLabel* FrequencyKeyCell::dateGivenLabel() const { return ui->dateGivenLabel; }
QLabel* FrequencyKeyCell::dateLastUsedLabel() const { return ui->dateLastUsedLabel; }

void FrequencyKeyCell::setParticipantName(const QString& name) { ui->nameLabel->setText(name); }

void FrequencyKeyCell::setGivenDate(const QDateTime& date) {
    ui->dateGivenLabel->setText(
        formatText(QStringLiteral("%@ %@"), {StringTable::text(table, QStringLiteral("DATE_ADDED")), listDate(date)}));
}

void FrequencyKeyCell::setLastUsedDate(const QDateTime& date) {
    const QString when = date.toSecsSinceEpoch() == 0 ? StringTable::text(table, QStringLiteral("DATE_NEVER"))
                                                      : listDate(date);
    ui->dateLastUsedLabel->setText(
        formatText(QStringLiteral("%@ %@"), {StringTable::text(table, QStringLiteral("DATE_LAST_USED")), when}));
}

void FrequencyKeyCell::setIsFriend(bool value) {
    friendValue = value;
    icon = value ? QStringLiteral("IgnoreListFriendIcon.png") : QStringLiteral("IgnoreListWhisperIcon.png");
    ui->iconImageView->setPixmap(appImage(icon));
}

void FrequencyKeyCell::setIsSelected(bool value) {
    accessory = !value ? QString()
                       : (friendValue ? QStringLiteral("FriendsCheckMark.png") : QStringLiteral("WhispersCheckMark.png"));
    ui->accessoryView->setPixmap(accessory.isEmpty() ? QPixmap() : appImage(accessory));
}
