#include "Classes/Channel/ChannelListingCell.h"

#include "Classes/Channel/FeaturedPopularityView.h"
#include "Classes/Services/SafeFormat.h"

#include "ui_ChannelListingCell.h"

#include <QtGui/QPixmap>

ChannelListingCell::ChannelListingCell(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::ChannelListingCell>()) {
    ui->setupUi(this);
}

ChannelListingCell::~ChannelListingCell() = default;

void ChannelListingCell::setTopic(const QString& value) { ui->topicLabel->setText(value); }
void ChannelListingCell::setFrequency(const QString& value) { ui->frequencyLabel->setText(value); }
void ChannelListingCell::setLanguage(const QString& value) { ui->languageLabel->setText(value); }

void ChannelListingCell::setMaturityRating(std::int32_t value) {
    maturityImageName = formatText(QStringLiteral("%d.png"), {value});
    ui->maturityRatingView->setPixmap(QPixmap(QStringLiteral(":/Images/") + maturityImageName));
}

void ChannelListingCell::setPopularity(std::int32_t value) { ui->popularityView->setRating(value); }

QLabel* ChannelListingCell::topicLabel() const { return ui->topicLabel; }
QLabel* ChannelListingCell::frequencyLabel() const { return ui->frequencyLabel; }
QLabel* ChannelListingCell::languageLabel() const { return ui->languageLabel; }
QLabel* ChannelListingCell::maturityRatingView() const { return ui->maturityRatingView; }
FeaturedPopularityView* ChannelListingCell::popularityView() const { return ui->popularityView; }
