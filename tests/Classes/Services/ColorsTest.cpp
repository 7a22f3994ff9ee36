#include "Classes/Services/Colors.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(ColorsTest, EveryColourHasItsExactComponents) {
    const struct {
        const char* name;
        std::function<QColor()> make;
        int red, green, blue, alpha;
    } cases[] = {
        {"pttGreen", Colors::pttGreen, 48, 255, 254, 255},
        {"pttAmber", Colors::pttAmber, 255, 128, 0, 255},
        {"pttAmberDimmed", Colors::pttAmberDimmed, 127, 64, 0, 255},
        {"pttRed", Colors::pttRed, 255, 0, 0, 255},
        {"pttFriends", Colors::pttFriends, 0, 128, 0, 255},
        {"pttFriendsDimmed", Colors::pttFriendsDimmed, 0, 64, 0, 255},
        {"pttHitGreen", Colors::pttHitGreen, 138, 251, 253, 255},
        {"pttHitAmber", Colors::pttHitAmber, 242, 150, 70, 255},
        {"pttHitFriends", Colors::pttHitFriends, 0, 255, 0, 255},
        {"pttGray", Colors::pttGray, 177, 177, 177, 255},
        {"pttOrange", Colors::pttOrange, 100, 96, 50, 255},
        {"tablesText", Colors::tablesText, 255, 255, 255, 255},
        {"tablesSeparator", Colors::tablesSeparator, 102, 102, 102, 255},
        {"tablesBackground", Colors::tablesBackground, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const QColor colour = c.make();
        EXPECT_EQ(colour.red(), c.red) << c.name;
        EXPECT_EQ(colour.green(), c.green) << c.name;
        EXPECT_EQ(colour.blue(), c.blue) << c.name;
        EXPECT_EQ(colour.alpha(), c.alpha) << c.name;
        // Exact fractions n/255, not rounded neighbours.
        EXPECT_EQ(colour.rgba64().red(), c.red * 257) << c.name;
        EXPECT_EQ(colour.rgba64().green(), c.green * 257) << c.name;
        EXPECT_EQ(colour.rgba64().blue(), c.blue * 257) << c.name;
        EXPECT_EQ(colour, c.make()) << c.name;
    }
}

TEST(ColorsTest, TheNamedColoursAreClearWhiteAndHalfGrey) {
    EXPECT_EQ(Colors::tablesBackground(), QColor(Qt::transparent));
    EXPECT_EQ(Colors::tablesText(), QColor(Qt::white));
    // Half of full intensity, as near as a colour's 16-bit components hold it.
    EXPECT_EQ(Colors::tablesSubText(), QColor::fromRgbF(0.5f, 0.5f, 0.5f));
    EXPECT_NEAR(Colors::tablesSubText().redF(), 0.5, 1.0 / 65535);
    EXPECT_NEAR(Colors::tablesSubText().greenF(), 0.5, 1.0 / 65535);
    EXPECT_NEAR(Colors::tablesSubText().blueF(), 0.5, 1.0 / 65535);
    EXPECT_EQ(Colors::tablesSubText().alpha(), 255);
}

} // namespace
