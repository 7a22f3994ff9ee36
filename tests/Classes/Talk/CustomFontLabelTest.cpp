/*
 * Tests the LCD-dot label and the text-change animations by checking their visible results: sizes
 * the font's own advances predict, where the drawn pixels land for each alignment, when a glow
 * appears, and how ScaleAnimation's scale, alpha and geometry move as effects run. The helpers
 * rebuild the expected width straight from the bundled font file and find the drawn pixels in a
 * grab, so the label's measurement is checked against the font rather than against itself.
 * TestSupport::finishAnimations runs animations to their end, so geometry can be compared with the
 * starting rectangle.
 */
#include "Classes/Talk/CustomFontLCDDot.h"
#include "Classes/Talk/ScaleAnimation.h"
#include "Classes/Talk/TextAnimation.h"

#include "tests/Classes/support/AnimationTestSupport.h"

#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QRawFont>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

namespace {

// Counts the label's drawings.
class CountingLabel : public CustomFontLCDDot {
public:
    using CustomFontLCDDot::CustomFontLCDDot;
    // Counts paintEvent calls, so a test can tell a repaint that was actually scheduled from one
    // forced by grab().
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        CustomFontLCDDot::paintEvent(event);
    }
};

// The font at one pixel per design unit, so that Qt's advances are the design advances.
QRawFont designFont() {
    QFile file(":/Fonts/lcddot.ttf");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    // The first QRawFont exists only to read unitsPerEm. The font is then loaded at that pixel
    // size, so one pixel equals one design unit and advances come back unscaled.
    return QRawFont(data, QRawFont(data, 10).unitsPerEm(), QFont::PreferNoHinting);
}

// The width the font's own advances give, in whole points, for printable ASCII.
int expectedWidth(const QString& text, int fontSize) {
    const QRawFont font = designFont();
    QList<quint32> glyphs;
    for (QChar c : text) {
        // Only printable ASCII is mapped; every other character is dropped, matching the cases
        // that expect control and non-ASCII characters to add no width.
        if (c.unicode() >= 32 && c.unicode() <= 126) {
            // Glyph index is the code point plus the label's glyph offset of -29, which the first
            // test checks. For example, '0' (48) becomes glyph 19.
            glyphs << c.unicode() - 29;
        }
    }
    long long sum = 0;
    for (const QPointF& advance : font.advancesForGlyphIndexes(glyphs, QRawFont::UseDesignMetrics)) {
        // Each advance is rounded before summing, so the scaled result is built from whole design
        // units.
        sum += qRound(advance.x());
    }
    // Scaling happens after summing, with integer division that truncates. For example, "123" at
    // 15 points with 600 units each out of 1000 gives 1800 * 15 / 1000 = 27.
    return static_cast<int>(sum * fontSize / static_cast<long long>(font.unitsPerEm()));
}

// The box of the pixels the label drew (alpha above a quarter).
QRect inkBox(QWidget& widget) {
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // 64 is a quarter of 255. Faint antialiased edges stay out of the box, and a blank
            // grab leaves the box null.
            if (qAlpha(image.pixel(x, y)) > 64) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

TEST(CustomFontLCDDot, StartsAsTheDisplayFontDescribes) {
    // The fractional size 30.9 is truncated to 30, not rounded.
    CustomFontLCDDot label(QRect(10, 20, 100, 40), 30.9f);
    EXPECT_EQ(label.fontSize(), 30);
    EXPECT_EQ(label.fontName(), "lcddot");
    EXPECT_EQ(label.fontExtension(), "ttf");
    EXPECT_EQ(label.glyphOffset(), -29);
    EXPECT_EQ(label.curText(), "");
    EXPECT_EQ(label.fontColor(), QColor(Qt::white));
    // In AlignmentsPlaceTheText, horizontal 2 centres the text and vertical 1 centres it.
    EXPECT_EQ(label.textAlignment(), 2);
    EXPECT_EQ(label.verticalAlignment(), 1);
    EXPECT_EQ(label.textChangeEffect(), 0);
    EXPECT_FALSE(label.isGlowing());

    label.initTextWithSizeColorBgColor(24.7f, Qt::green, Qt::black);
    // Re-initialising keeps the position and width but sets the height to the new truncated font
    // size, 24.
    EXPECT_EQ(label.geometry(), QRect(10, 20, 100, 24));
    EXPECT_EQ(label.fontSize(), 24);
}

TEST(CustomFontLCDDot, WidthIsTheSumOfTheFontsAdvances) {
    struct {
        QString text;
        int fontSize;
    } const cases[] = {
        {"", 15}, {"0", 15}, {"123", 15}, {"1.5", 33}, {"Zelk ~!", 20},
        // No glyph: control characters and anything beyond ASCII take no room.
        {QString("a") + QChar(1) + "b", 15}, {QString::fromUtf8("\u00e9\u4e2d"), 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        CustomFontLCDDot label(QRect(0, 0, 300, 40), c.fontSize);
        label.setCurText(c.text);
        EXPECT_EQ(label.measuredTextWidth(), expectedWidth(c.text, c.fontSize));
        // grab() forces a paint, which autoSizeWidth is then read after. It is only expected
        // within one point of the exact width.
        label.grab();
        EXPECT_NEAR(label.autoSizeWidth(), expectedWidth(c.text, c.fontSize), 1.0);
        label.autoSizeWidthNow();
        // After autoSizeWidthNow the label is as wide as the truncated autoSizeWidth and as tall
        // as the font size.
        EXPECT_EQ(label.geometry(), QRect(0, 0, static_cast<int>(label.autoSizeWidth()), c.fontSize));
    }
    // Known figures: 600 of 1000 units per character.
    CustomFontLCDDot label(QRect(0, 0, 300, 40), 15);
    label.setCurText("123");
    EXPECT_EQ(label.measuredTextWidth(), 27);
    label.setCurText("");
    EXPECT_EQ(label.measuredTextWidth(), 0);
    EXPECT_TRUE(inkBox(label).isNull());
}

TEST(CustomFontLCDDot, AlignmentsPlaceTheText) {
    // "8" at 30 points: 18 wide; its dots span 0.3 .. 14.7 across and 0.3 .. 20.7 above the
    // baseline.
    struct {
        // Horizontal 0 is left, 1 is right and 2 is centre. Vertical 1 is centre, 2 is bottom and
        // 0 is top, as the expected positions below show.
        std::int32_t horizontal;
        std::int32_t vertical;
        double left;     // of the text box
        double baseline; // from the top; the text sits above it
        bool visible;
    } const cases[] = {
        {0, 1, 0, (60 + 30) * 0.5, true},
        {1, 1, 200 - 18, (60 + 30) * 0.5, true},
        {2, 1, (200 - 18) * 0.5, (60 + 30) * 0.5, true},
        {2, 2, (200 - 18) * 0.5, 60, true},
        {2, 0, (200 - 18) * 0.5, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.horizontal << "/" << c.vertical);
        CustomFontLCDDot label(QRect(0, 0, 200, 60), 30);
        label.setTextAlignment(c.horizontal);
        label.setVerticalAlignment(c.vertical);
        label.setCurText("8");
        const QRect box = inkBox(label);
        if (!c.visible) {
            EXPECT_TRUE(box.isNull());
            continue;
        }
        ASSERT_FALSE(box.isNull());
        EXPECT_NEAR(box.left(), c.left + 0.3, 1.0);
        // QRect::right() is inclusive, so 1 is added to get the far edge, matching the exclusive
        // 14.7 edge.
        EXPECT_NEAR(box.right() + 1, c.left + 14.7, 1.0);
        EXPECT_NEAR(box.top(), c.baseline - 20.7, 1.0);
        EXPECT_NEAR(box.bottom() + 1, c.baseline - 0.3, 1.0);
    }
}

TEST(CustomFontLCDDot, GlowShowsAtTheNextDrawing) {
    QWidget window;
    window.resize(200, 60);
    CountingLabel label(QRect(0, 0, 200, 60), 30, &window);
    label.setFontColor(Qt::white);
    label.setCurText("8");
    window.show();
    QApplication::processEvents();
    const QImage plain = label.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The paint count is recorded after the forced grab, so later increases come only from
    // scheduled repaints.
    const int paints = label.paints;

    label.setGlowWithColor(true, Qt::red);
    label.setFontColor(Qt::white); // the colour it holds: nothing to redraw
    QApplication::processEvents();
    // Neither turning the glow on nor setting the same colour schedules a repaint. The glow waits
    // for the next drawing.
    EXPECT_EQ(label.paints, paints);
    EXPECT_TRUE(label.isGlowing());
    EXPECT_EQ(label.glowColor(), QColor(Qt::red));

    // Drawn again, the glow shows as red around the white dots, where nothing was before.
    const QImage glowing = label.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int reddened = 0;
    for (int y = 0; y < glowing.height(); ++y) {
        for (int x = 0; x < glowing.width(); ++x) {
            const QRgb before = plain.pixel(x, y);
            const QRgb after = glowing.pixel(x, y);
            // A pixel counts only if it was fully transparent without the glow and is now
            // red-dominant, so white dots that merely stay white do not count.
            if (qAlpha(before) == 0 && qAlpha(after) > 0 && qRed(after) > qGreen(after)) {
                ++reddened;
            }
        }
    }
    EXPECT_GT(reddened, 20);

    label.setFontColor(Qt::green);
    QApplication::processEvents();
    // The grab above added one paint, so more than paints + 1 means the colour change itself
    // caused a repaint.
    EXPECT_GT(label.paints, paints + 1);
}

TEST(CustomFontLCDDot, ChangeEffectsRunOnEverySet) {
    struct {
        std::int32_t effect;
        // Effect 1 starts tiny and transparent, effect 2 starts at full size and opacity, and
        // effect 3 starts only transparent. Effect 0 starts nothing.
        int started;    // animations started by one set
        qreal scale;    // right after the set
        qreal alpha;
    } const cases[] = {
        {0, 0, 1.0, 1.0},
        {1, 1, 0.1, 0.0},
        {2, 1, 1.0, 1.0},
        {3, 1, 1.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.effect);
        QWidget window;
        CustomFontLCDDot label(QRect(100, 100, 60, 20), 20, &window);
        label.setTextChangeEffect(c.effect);
        // ScaleAnimation::of returns the label's animation object, which is reused across both
        // rounds so the started counts can be compared.
        ScaleAnimation* animation = ScaleAnimation::of(&label);
        for (int round = 0; round < 2; ++round) {
            // The same text twice: the effect runs both times.
            const int before = animation->startedCount();
            label.setCurText("123");
            EXPECT_EQ(animation->startedCount() - before, c.started);
            EXPECT_DOUBLE_EQ(animation->scale(), c.scale);
            EXPECT_DOUBLE_EQ(animation->alpha(), c.alpha);
            if (c.effect == 1) {
                // At scale 0.1 the 60x20 rectangle becomes 6x2 about its centre (130, 110): 130 -
                // 3 = 127 and 110 - 1 = 109.
                EXPECT_EQ(label.geometry(), QRect(127, 109, 6, 2));
            }
            TestSupport::finishAnimations(&label);
            EXPECT_DOUBLE_EQ(animation->scale(), 1.0);
            EXPECT_DOUBLE_EQ(animation->alpha(), 1.0);
            EXPECT_EQ(label.geometry(), QRect(100, 100, 60, 20));
        }
    }
}

TEST(CustomFontLCDDot, BounceGrowsAboutTheCentreAndComesBack) {
    QWidget window;
    CustomFontLCDDot label(QRect(100, 100, 60, 20), 20, &window);
    label.setTextChangeEffect(2);
    label.setCurText("7");
    ScaleAnimation* animation = ScaleAnimation::of(&label);
    ASSERT_TRUE(animation->isRunning());
    // 100 ms in, the first half of the bounce has finished at 1.1 and the animation is still
    // running its return half.
    animation->runningAnimation()->setCurrentTime(100);
    // The first half ended at scale 1.1 and the second began.
    ASSERT_TRUE(animation->isRunning());
    EXPECT_NEAR(animation->scale(), 1.1, 1e-6);
    // 60x20 at 1.1 is 66x22 about the centre (130, 110), which gives (97, 99).
    EXPECT_EQ(label.geometry(), QRect(97, 99, 66, 22));
    TestSupport::finishAnimations(&label);
    EXPECT_EQ(label.geometry(), QRect(100, 100, 60, 20));
}

TEST(TextAnimation, AnimatesOnlyANewTextUnlessForced) {
    struct {
        const char* name;
        // Captureless lambdas convert to plain function pointers, so all three calls fit one
        // table.
        void (*change)(QLabel*, const QString&);
        bool sameTextAnimates;
    } const cases[] = {
        {"bounceText", [](QLabel* l, const QString& t) { TextAnimation::bounceText(l, t); }, false},
        {"bounceTextForce", [](QLabel* l, const QString& t) { TextAnimation::bounceTextForce(l, t, true); }, true},
        {"fadeInText", [](QLabel* l, const QString& t) { TextAnimation::fadeInText(l, t); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        QLabel label("old", &window);
        label.setGeometry(40, 40, 100, 30);
        ScaleAnimation* animation = ScaleAnimation::of(&label);

        c.change(&label, "new");
        EXPECT_EQ(label.text(), "new");
        EXPECT_TRUE(animation->isRunning());
        TestSupport::finishAnimations(&label);
        EXPECT_EQ(label.geometry(), QRect(40, 40, 100, 30));
        EXPECT_DOUBLE_EQ(animation->alpha(), 1.0);

        // Setting the text already shown animates only under bounceTextForce with force set.
        // Geometry is still checked to prove nothing was left scaled.
        c.change(&label, "new");
        EXPECT_EQ(animation->isRunning(), c.sameTextAnimates);
        TestSupport::finishAnimations(&label);
        EXPECT_EQ(label.geometry(), QRect(40, 40, 100, 30));
    }
}

TEST(TextAnimation, FadeInStartsFromAPoint) {
    QWidget window;
    QLabel label("old", &window);
    label.setGeometry(40, 40, 100, 30);
    TextAnimation::fadeInText(&label, "new");
    ScaleAnimation* animation = ScaleAnimation::of(&label);
    EXPECT_DOUBLE_EQ(animation->alpha(), 0.0);
    // Fade-in starts at scale 0.01, so the label is near a point at the centre of (40, 40, 100,
    // 30), which is (90, 55).
    EXPECT_DOUBLE_EQ(animation->scale(), 0.01);
    EXPECT_NEAR(label.geometry().center().x(), 90, 1);
    EXPECT_NEAR(label.geometry().center().y(), 55, 1);
    EXPECT_EQ(animation->runningAnimation()->totalDuration(), 500);
    TestSupport::finishAnimations(&label);
    EXPECT_EQ(label.geometry(), QRect(40, 40, 100, 30));
}

} // namespace
