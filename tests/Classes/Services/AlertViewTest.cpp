#include "Classes/Services/AlertView.h"
#include "Classes/Services/SafeFormat.h"

#include "tests/support/QtTestSupport.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

TEST(AlertViewTest, ButtonsAreNumberedFromTheCancelButtonAndReportWhichWasPressed) {
    QWidget screen;
    screen.show();
    AlertView* alert = AlertView::fromTable(&screen, "StringTableTest", "ALERT_TITLE", "Try again?",
                                            "ALERT_BUTTON_CANCEL", {"ALERT_BUTTON_RETRY", "ALERT_BUTTON_SETTINGS"});
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    ASSERT_EQ(alert->numberOfButtons(), 3);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Cancel");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "Retry");
    EXPECT_EQ(alert->buttonTitleAtIndex(2), "Settings");
    EXPECT_EQ(alert->text(), "Could not connect");
    EXPECT_EQ(alert->informativeText(), "Try again?");

    QList<int> pressed;
    QObject::connect(alert, &AlertView::clickedButtonAtIndex, [&](int index) { pressed << index; });
    alert->show();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return alert->isVisible(); }));
    alert->clickButtonAtIndex(2);
    EXPECT_EQ(pressed, QList<int>{2});
    EXPECT_FALSE(alert->isVisible());

    alert->show();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return alert->isVisible(); }));
    QTest::keyClick(alert, Qt::Key_Escape);
    EXPECT_EQ(pressed, (QList<int>{2, 0}));
}

TEST(AlertViewTest, WithoutACancelButtonTheFirstOtherButtonIsZero) {
    AlertView alert(nullptr, "Title", "Body", QString(), {"OK"});
    EXPECT_EQ(alert.cancelButtonIndex(), -1);
    ASSERT_EQ(alert.numberOfButtons(), 1);
    QList<int> pressed;
    QObject::connect(&alert, &AlertView::clickedButtonAtIndex, [&](int index) { pressed << index; });
    alert.show();
    alert.clickButtonAtIndex(0);
    EXPECT_EQ(pressed, QList<int>{0});
}

TEST(AlertViewTest, TextsFromAServerShowAsPlainText) {
    AlertView alert(nullptr, "<b>title</b>", "<a href='x'>link</a> <img src=x>", "Cancel", {});
    EXPECT_EQ(alert.textFormat(), Qt::PlainText);
    const auto* informative = alert.findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_EQ(informative->text(), "<a href='x'>link</a> <img src=x>");
}

TEST(AlertViewTest, TextsOfMegabytesShowCut) {
    const QString huge(5 * 1024 * 1024, QLatin1Char('w'));
    AlertView alert(nullptr, huge, huge, "Cancel", {});
    for (const QString& shown : {alert.text(), alert.informativeText(), alert.windowTitle()}) {
        EXPECT_EQ(shown.size(), MaximumShownTextLength + 3);
        EXPECT_TRUE(shown.startsWith(QStringLiteral("wwww")));
    }
}

} // namespace
