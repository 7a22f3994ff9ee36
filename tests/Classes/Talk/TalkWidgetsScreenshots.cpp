// The talk screen's strip, display-font labels and users list in a real window, saved as
// screenshots for a person to look at.
#include "Classes/Services/Colors.h"
#include "Classes/Talk/AlertsViewController.h"
#include "Classes/Talk/CustomFontLCDDot.h"
#include "Classes/Talk/UsersViewController.h"

#include "tests/Classes/support/ManualTimerService.h"

#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTableWidget>

#include <gtest/gtest.h>

namespace {

// Fixed data source for the users list: five users covering online and offline, admin, ignored,
// and with and without a frequency, turned into cell text, colour and images per column.
class Rows : public UsersViewDataSource {
public:
    struct User {
        QString name;
        bool online;
        bool admin;
        bool ignored;
        int frequency;
    };
    QList<User> users{{"alice", true, false, false, 7},
                      {"bert", false, false, true, -1},
                      {"carmen", true, true, false, 250},
                      {"dmitri", true, false, false, -1},
                      {"erin", false, false, false, -1}};

    int usersListCount(UsersViewController*) override { return static_cast<int>(users.size()); }
    // Every column of a row shares italic for admins and the online or grey colour; only the
    // content differs by column.
    UsersViewCellInfo usersListCellInfoForColIndexList(int column, int index, UsersViewController*) override {
        const User& user = users.at(index);
        UsersViewCellInfo info;
        info.italic = user.admin;
        info.color = user.online ? Colors::pttFriends() : Colors::pttGray();
        if (column == 0) {
            info.text = user.name;
        } else if (column == 1) {
            if (user.online) {
                // Online users show their frequency zero-padded to three digits, 7 as "  @007", or
                // nothing when it is -1; offline users get the offline image instead.
                info.text = user.frequency == -1 ? QString("")
                                                 : QString("  @%1").arg(user.frequency, 3, 10, QChar('0'));
            } else {
                info.image = "IndicatorOffline.png";
            }
        } else if (user.ignored) {
            info.image = "IndicatorIgnoredFriends.png";
        }
        return info;
    }
};

// Builds LCD-font labels in three styles, an alerts strip at y 208, a three-column list at 240
// with row 2 selected and an empty list with its placeholder. It then saves one screenshot and
// checks that each region has lit pixels.
TEST(TalkWidgetsScreenshots, StripLabelsAndUsersList) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ManualTimerService clock;
    QWidget window;
    window.setFixedSize(320, 480);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::black);
    window.setPalette(palette);
    window.setAutoFillBackground(true);

    auto* frequency = new CustomFontLCDDot(QRect(40, 40, 240, 60), 48, &window);
    frequency->initTextWithSizeColorBgColor(48, Colors::pttGreen(), Qt::transparent);
    frequency->setGlowWithColor(true, Colors::pttGreen());
    frequency->setCurText("250");
    auto* left = new CustomFontLCDDot(QRect(10, 120, 300, 20), 16, &window);
    left->setTextAlignment(0);
    left->setFontColor(Colors::pttAmber());
    left->setCurText("Left: Zelk 1.5");
    auto* right = new CustomFontLCDDot(QRect(10, 145, 300, 20), 16, &window);
    right->setTextAlignment(1);
    right->setFontColor(Colors::pttRed());
    right->setCurText("right ~!?");
    auto* plain = new QLabel("Ordinary label", &window);
    plain->setGeometry(10, 172, 300, 20);
    plain->setStyleSheet("color: white;");

    auto* alerts = new AlertsViewController(208, &window);
    alerts->showAlertMessageType("carmen is speaking", AlertsViewController::TypeFloorSpeaker);
    alerts->showAlertMessageType("alice tuned to 7", AlertsViewController::TypeFriendTuned);

    Rows rows;
    auto* list = new UsersViewController(
        240, 20, {{150, Qt::AlignLeft}, {60, Qt::AlignLeft}, {20, Qt::AlignLeft}}, 480, &window);
    list->setDatasource(&rows);
    // Each row is announced separately, as an add at its index, after the data source is set.
    for (int i = 0; i < rows.users.size(); ++i) {
        list->userAddedAtIndexUpdateAnimated(i);
    }
    // Row 2 is carmen, the admin tuned to 250, shown selected and scrolled into view.
    list->selectIndexAnimated(2);
    list->scrollToIndexScrollZoomAnimated(2, true, false);

    auto* empty = new UsersViewController(360, 20, {{280, Qt::AlignLeft}}, 480, &window);
    empty->setEmptyListText("No friends online");

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(400); // the selection's scroll animation

    const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
    // The grab is in device pixels, so the expected size scales with the window's pixel ratio.
    ASSERT_EQ(shot.size(), QSize(320, 480) * window.devicePixelRatio());
    QDir().mkpath(ZELK_SCREENSHOT_DIR);
    const QString path = QString(ZELK_SCREENSHOT_DIR) + "/talk-widgets.png";
    ASSERT_TRUE(shot.save(path));
    std::printf("Saved %s\n", qPrintable(path));

    // Something was drawn in each part: green digits, the strip's grey text, the list's rows.
    auto litIn = [&](const QRect& area) {
        // Counts pixels brighter than grey 40 against the black background, as evidence that
        // something was drawn there.
        int lit = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                lit += qGray(shot.pixel(x, y)) > 40 ? 1 : 0;
            }
        }
        return lit;
    };
    EXPECT_GT(litIn(QRect(40, 40, 240, 60)), 100);
    // The alerts strip is only 12 points high, so 20 lit pixels are enough.
    EXPECT_GT(litIn(QRect(0, 208, 320, 12)), 20);
    EXPECT_GT(litIn(QRect(0, 240, 320, 100)), 100);
}

} // namespace
