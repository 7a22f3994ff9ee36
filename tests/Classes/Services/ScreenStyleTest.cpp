// The screens' own look: alerts that read the same over any page, sheets that dim what they cover
// whatever a screen names them, lists that say when they are empty, one-line titles that end in
// an ellipsis.
#include "Classes/Services/ActionSheet.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/ElidingLabel.h"
#include "Classes/Services/ScreenStyle.h"

#include "tests/Classes/support/ScreenshotTestSupport.h"
#include "tests/support/QtTestSupport.h"

#include <QtGui/QImage>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

double luminance(QRgb colour) {
    const auto linear = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) + 0.0722 * linear(qBlue(colour));
}

// The contrast between the darkest and the lightest pixels of a text's area: its glyphs and what
// lies behind them.
double contrastIn(const QImage& image, const QRect& area) {
    std::vector<double> values;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            values.push_back(luminance(image.pixel(x, y)));
        }
    }
    if (values.empty()) {
        return 1.0;
    }
    const auto [dark, light] = std::minmax_element(values.begin(), values.end());
    return (*light + 0.05) / (*dark + 0.05);
}

QRect areaOf(const QWidget* widget, const QWidget* in) { return QRect(widget->mapTo(in, QPoint(0, 0)), widget->size()); }

// An alert raised from pages of any look reads: its title, message and buttons stand out from
// its box, which the page's own style never reaches.
TEST(ScreenStyleTest, AnAlertReadsOverAnyPage) {
    const char* const pages[] = {
        "",
        "QLabel { color: white; background: transparent; }",
        "QLabel, QCheckBox { color: white; } QWidget#page { background: #1b1b1b; }",
        "* { color: #eeeeee; background: #dddddd; } QPushButton { color: white; border: none; }",
        "QLabel { color: black; } QPushButton { color: black; background: black; }",
    };
    for (const char* sheet : pages) {
        SCOPED_TRACE(sheet);
        QWidget page;
        page.setObjectName(QStringLiteral("page"));
        page.setStyleSheet(QString::fromLatin1(sheet));
        page.resize(320, 480);
        page.show();
        auto* alert = new AlertView(&page, QStringLiteral("Cannot sign in"), QStringLiteral("Please enter your user name."),
                                    QStringLiteral("OK"), {});
        alert->show();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return alert->isVisible(); }));
        const QImage shown = alert->grab().toImage();
        for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
            auto* label = alert->findChild<QLabel*>(QLatin1String(name));
            ASSERT_NE(label, nullptr);
            EXPECT_GE(contrastIn(shown, areaOf(label, alert)), 4.5) << name;
        }
        auto* button = alert->findChild<QPushButton*>();
        ASSERT_NE(button, nullptr);
        EXPECT_GE(contrastIn(shown, areaOf(button, alert).adjusted(6, 6, -6, -6)), 4.5) << "button";
        delete alert;
    }
}

// A sheet dims the view it covers, also when the screen that opens it gives it a name of its own.
TEST(ScreenStyleTest, ASheetDimsWhatItCoversWhateverItsName) {
    for (const QString& name : {QString(), QStringLiteral("backgroundingSheet")}) {
        SCOPED_TRACE(name.toStdString());
        QWidget view;
        TestSupport::showProbeBackdrop(view, QSize(320, 480));
        auto* sheet = new ActionSheet(QStringLiteral("Backgrounding"), {QStringLiteral("Off")}, QStringLiteral("Cancel"));
        if (!name.isEmpty()) {
            sheet->setObjectName(name);
        }
        sheet->showInView(&view);
        // Nothing of the view shows undimmed.
        EXPECT_EQ(TestSupport::probePixels(view.grab().toImage()), 0);
    }
}

// A list without rows says so; its first row takes the words away, and emptying it brings them back.
TEST(ScreenStyleTest, AnEmptyListSaysSo) {
    QListWidget list;
    list.resize(320, 300);
    list.show();
    ScreenStyle::showTextWhenEmpty(&list, QStringLiteral("No messages."));
    auto* words = list.viewport()->findChild<QLabel*>(QStringLiteral("emptyListText"));
    ASSERT_NE(words, nullptr);
    EXPECT_TRUE(words->isVisible());
    EXPECT_EQ(words->text(), "No messages.");
    EXPECT_EQ(words->textFormat(), Qt::PlainText);
    list.addItem(QStringLiteral("a message"));
    EXPECT_FALSE(words->isVisible());
    list.clear();
    EXPECT_TRUE(words->isVisible());
    // Called again, the same words are replaced, not doubled.
    ScreenStyle::showTextWhenEmpty(&list, QStringLiteral("Nothing here."));
    EXPECT_EQ(list.viewport()->findChildren<QLabel*>(QStringLiteral("emptyListText")).size(), 1);
    EXPECT_EQ(words->text(), "Nothing here.");
}

// A one-line title too long for its row ends in an ellipsis, keeps its whole text, and wraps
// whole when set to wrap.
TEST(ScreenStyleTest, AOneLineTitleEndsInAnEllipsis) {
    ElidingLabel label;
    label.setText(QStringLiteral("Announcement on @300: Practice moves to Thursday at eight"));
    label.resize(120, 20);
    EXPECT_TRUE(label.shownText().endsWith(QChar(0x2026)));
    EXPECT_LE(label.fontMetrics().horizontalAdvance(label.shownText()), 120);
    EXPECT_EQ(label.text(), "Announcement on @300: Practice moves to Thursday at eight");
    EXPECT_LE(label.minimumSizeHint().width(), 120);
    label.setWordWrap(true);
    EXPECT_EQ(label.shownText(), label.text());
    label.setText(QStringLiteral("Short"));
    label.setWordWrap(false);
    EXPECT_EQ(label.shownText(), "Short");
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
}

} // namespace
