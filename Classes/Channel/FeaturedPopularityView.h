#pragma once

#include <QtWidgets/QWidget>

#include <cstdint>

class QLabel;

// A channel's popularity as up to five bars: the grey bars at their natural size and, over
// them, the lit bars cut to rating fifths of the grey ones' width. Main thread.
class FeaturedPopularityView : public QWidget {
    Q_OBJECT
public:
    explicit FeaturedPopularityView(QWidget* parent = nullptr);

    std::int32_t rating() const { return ratingValue; }
    void setRating(std::int32_t value);
    QLabel* backgroundImageView() const { return background; }
    QLabel* foregroundImageView() const { return foreground; }

private:
    void _commonInit();

    std::int32_t ratingValue = 0;
    QLabel* background = nullptr;
    QLabel* foreground = nullptr;
};
