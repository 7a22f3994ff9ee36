#pragma once

#include <QtWidgets/QWidget>

#include <cstdint>
#include <memory>

class FeaturedPopularityView;
class QLabel;
namespace Ui {
class ChannelListingCell;
}

// One row of the channel listing: the frequency, topic and language, the maturity image and
// the popularity bars. Main thread.
class ChannelListingCell : public QWidget {
    Q_OBJECT
public:
    explicit ChannelListingCell(QWidget* parent = nullptr);
    ~ChannelListingCell() override;

    void setTopic(const QString& value);
    void setFrequency(const QString& value);
    void setLanguage(const QString& value);
    // Shows the image "<n>.png".
    void setMaturityRating(std::int32_t value);
    void setPopularity(std::int32_t value);

    QLabel* topicLabel() const;
    QLabel* frequencyLabel() const;
    QLabel* languageLabel() const;
    QLabel* maturityRatingView() const;
    FeaturedPopularityView* popularityView() const;
    // The name of the maturity image shown.
    QString maturityImage() const { return maturityImageName; }

private:
    std::unique_ptr<Ui::ChannelListingCell> ui;
    QString maturityImageName;
};
