#include "Classes/Channel/FeaturedPopularityView.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QLabel>

#include <algorithm>

FeaturedPopularityView::FeaturedPopularityView(QWidget* parent) : QWidget(parent) { _commonInit(); }

void FeaturedPopularityView::_commonInit() {
    const QPixmap backgroundImage(QStringLiteral(":/Images/FeaturedBarsBG.png"));
    const QPixmap foregroundImage(QStringLiteral(":/Images/FeaturedBarsFG.png"));
    background = new QLabel(this);
    background->setObjectName(QStringLiteral("backgroundImageView"));
    background->setPixmap(backgroundImage);
    background->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    background->setGeometry(0, 0, backgroundImage.width(), backgroundImage.height());
    foreground = new QLabel(this);
    foreground->setObjectName(QStringLiteral("foregroundImageView"));
    foreground->setPixmap(foregroundImage);
    foreground->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A label draws only inside its own frame, so narrowing it cuts the bars.
    foreground->setGeometry(0, 0, 0, foregroundImage.height());
    setMinimumSize(backgroundImage.size());
}

void FeaturedPopularityView::setRating(std::int32_t value) {
    ratingValue = value;
    // The server's number may be any: the bars show 0 to 5 of it.
    const int width = background->width() * std::clamp(value, 0, 5) / 5;
    foreground->setGeometry(0, 0, width, foreground->height());
}
