#include "Classes/Talk/UsersViewController.h"

#include "tests/Classes/support/AnimationTestSupport.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTableWidget>

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <variant>
#include <vector>

namespace {

struct User {
    QString name;
    bool italic = false;
    std::optional<QString> image;
};

// The list's data source: a name, italic or not, and an optional image in column 1.
class FakeSource : public UsersViewDataSource {
public:
    QList<User> users;
    int usersListCount(UsersViewController*) override { return static_cast<int>(users.size()); }
    UsersViewCellInfo usersListCellInfoForColIndexList(int column, int index, UsersViewController*) override {
        const User& user = users.at(index);
        if (column == 0) {
            return {user.name, std::nullopt, user.italic, QColor(255, 128, 0)};
        }
        return {user.image ? std::nullopt : std::optional<QString>(QStringLiteral("  @%1").arg(index)),
                user.image, false, QColor(0, 128, 0)};
    }
};

class FakeDelegate : public UsersViewDelegate {
public:
    int selected = 0;
    int touches = 0;
    int swipes = 0;
    void userSelected(UsersViewController*) override { ++selected; }
    void usersTouchGestureMade(UsersViewController*) override { ++touches; }
    void usersSwipeGestureMade(UsersViewController*) override { ++swipes; }
};

class FakeDial : public SliderDial {
public:
    std::vector<std::int32_t> moves;
    void animateToOffset(std::int32_t steps) override { moves.push_back(steps); }
};

class UsersListTest : public ::testing::Test {
protected:
    UsersListTest() : list(100, 10.0f, {{100, Qt::AlignLeft}, {60, Qt::AlignRight}}, 480, &screen) {
        screen.resize(320, 480);
        list.setDatasource(&source);
        list.setDelegate(&delegate);
    }

    void add(int index, const QString& name, bool italic = false) {
        source.users.insert(index, {name, italic, std::nullopt});
        list.userAddedAtIndexUpdateAnimated(index, true);
    }
    void remove(int index) {
        source.users.removeAt(index);
        list.userRemovedAtIndexUpdateAnimated(index, true);
    }
    QStringList names() const {
        QStringList result;
        for (int i = 0; i < list.usersCount(); ++i) {
            result << list.userRow(i).at(0).text.value_or("");
        }
        return result;
    }
    // The name the list table shows in its row, padding counted.
    QString listRowText(int row) const {
        QWidget* cell = list.usersTableView()->cellWidget(row, 0);
        return cell ? cell->findChild<QLabel*>("tag666")->text() : QStringLiteral("<none>");
    }

    QWidget screen;
    FakeSource source;
    FakeDelegate delegate;
    UsersViewController list;
};

// ---- Adds, removes and the selection ----

struct Add {
    int index;
    const char* name;
};
struct Remove {
    int index;
};
struct Select {
    int index;
};
using Operation = std::variant<Add, Remove, Select>;

struct SelectionCase {
    const char* name;
    std::vector<Operation> operations;
    QStringList users;
    int selected;
    const char* selectedName;
    bool noUsersShown;
};

class SelectionTest : public UsersListTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionTest, KeepsTheSelectedUser) {
    const SelectionCase& c = GetParam();
    for (const Operation& operation : c.operations) {
        if (const auto* a = std::get_if<Add>(&operation)) {
            add(a->index, a->name);
        } else if (const auto* r = std::get_if<Remove>(&operation)) {
            remove(r->index);
        } else {
            list.selectIndexAnimated(std::get<Select>(operation).index, true);
            TestSupport::finishAnimations(&list);
        }
    }
    EXPECT_EQ(names(), c.users);
    EXPECT_EQ(list.getSelectedUserIndex(), c.selected);
    EXPECT_EQ(list.getSelectedTextForCol(0), c.selectedName);
    EXPECT_EQ(list.noUsersLabel()->isVisibleTo(&list), c.noUsersShown);
    // The list table holds the users between two padding rows at each end; its middle row and
    // the zoom row show the selected user.
    ASSERT_EQ(list.usersTableView()->rowCount(), c.users.size() + 4);
    for (int i = 0; i < c.users.size(); ++i) {
        EXPECT_EQ(listRowText(i + 2), c.users[i]);
    }
    EXPECT_EQ(list.usersZoomTableView()->rowCount(), c.users.size());
    if (c.selected >= 0) {
        EXPECT_EQ(list.zoomOffset(), c.selected * 24);
        EXPECT_EQ(list.listOffset(), c.selected * 20);
        EXPECT_EQ(list.usersZoomTableView()->rowAt(12), c.selected);
        EXPECT_EQ(list.usersTableView()->rowAt(50), c.selected + 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionTest,
    ::testing::Values(SelectionCase{"FirstAddSelects", {Add{0, "A"}}, {"A"}, 0, "A", false},
                      SelectionCase{"LastRemovalClears", {Add{0, "A"}, Remove{0}}, {}, -1, "", true},
                      SelectionCase{"RemovingAboveKeepsSelected",
                                    {Add{0, "A"}, Add{1, "B"}, Add{2, "C"}, Select{1}, Remove{0}},
                                    {"B", "C"},
                                    0,
                                    "B",
                                    false},
                      SelectionCase{"RemovingSelectedSelectsBefore",
                                    {Add{0, "A"}, Add{1, "B"}, Add{2, "C"}, Select{1}, Remove{1}},
                                    {"A", "C"},
                                    0,
                                    "A",
                                    false},
                      SelectionCase{"AddingAboveKeepsSelected",
                                    {Add{0, "A"}, Add{1, "B"}, Add{2, "C"}, Select{1}, Add{0, "X"}},
                                    {"X", "A", "B", "C"},
                                    2,
                                    "B",
                                    false},
                      SelectionCase{"RemovingFirstSelectedSelectsNewFirst",
                                    {Add{0, "A"}, Add{1, "B"}, Remove{0}},
                                    {"B"},
                                    0,
                                    "B",
                                    false}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

TEST_F(UsersListTest, TellsTheDelegateWhenTheSelectedUserChanges) {
    add(0, "A");
    EXPECT_EQ(delegate.selected, 1);
    add(1, "B"); // below the selection: the same user stays selected
    EXPECT_EQ(delegate.selected, 1);
    source.users[1].name = "B2";
    list.userChangedAtIndexUpdateAnimated(1, true); // any change
    EXPECT_EQ(delegate.selected, 2);
    EXPECT_EQ(names(), QStringList({"A", "B2"}));
    remove(0); // the selected one
    EXPECT_EQ(delegate.selected, 3);
    list.clearUsers();
    EXPECT_EQ(list.usersCount(), 0);
    EXPECT_EQ(list.getSelectedUserIndex(), -1);
    EXPECT_TRUE(list.noUsersLabel()->isVisibleTo(&list));
    EXPECT_EQ(list.usersTableView()->rowCount(), 4);
}

// A long list changed one user at a time, as a busy frequency changes it: after each kind of
// change the list holds every user in order, the rows in view and the zoom row show the right
// names, and only the rows around the window hold cells.
TEST_F(UsersListTest, ALongListShowsTheRightRowsAfterChangesOneByOne) {
    std::mt19937 random(7);
    QStringList expected;
    auto shownText = [](QTableWidget* table, int row) -> std::optional<QString> {
        QWidget* cell = table->cellWidget(row, 0);
        if (!cell) {
            return std::nullopt;
        }
        return cell->findChild<QLabel*>("tag666")->text();
    };
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(names(), expected);
        const int padding = list.numberOfPaddingCells();
        const int selected = list.getSelectedUserIndex();
        ASSERT_GE(selected, 0);
        // The window shows the table rows from the selected one on: the users around it.
        for (int row = selected; row < selected + list.segmentsCount(); ++row) {
            const int user = row - padding;
            const QString name = user >= 0 && user < expected.size() ? expected.at(user) : QString();
            EXPECT_EQ(shownText(list.usersTableView(), row), std::optional<QString>(name)) << "row " << row;
        }
        EXPECT_EQ(shownText(list.usersZoomTableView(), selected), std::optional<QString>(expected.at(selected)));
        int listCells = 0;
        for (int row = 0; row < list.usersTableView()->rowCount(); ++row) {
            if (const std::optional<QString> text = shownText(list.usersTableView(), row)) {
                ++listCells;
                const int user = row - padding;
                EXPECT_EQ(*text, user >= 0 && user < expected.size() ? expected.at(user) : QString()) << "row " << row;
            }
        }
        int zoomCells = 0;
        for (int row = 0; row < list.usersZoomTableView()->rowCount(); ++row) {
            if (const std::optional<QString> text = shownText(list.usersZoomTableView(), row)) {
                ++zoomCells;
                EXPECT_EQ(*text, expected.at(row)) << "zoom row " << row;
            }
        }
        EXPECT_LE(listCells, list.segmentsCount() + 3);
        EXPECT_LE(zoomCells, 4);
    };

    for (int i = 0; i < 600; ++i) {
        const int index = static_cast<int>(random() % (expected.size() + 1));
        const QString name = QStringLiteral("u%1").arg(i);
        expected.insert(index, name);
        add(index, name);
    }
    check("added");
    list.selectIndexAnimated(450);
    TestSupport::finishAnimations(&list);
    check("selected far down");
    for (int i = 0; i < 150; ++i) {
        const int index = static_cast<int>(random() % expected.size());
        expected.removeAt(index);
        remove(index);
    }
    check("removed");
    for (int i = 0; i < 50; ++i) {
        const int index = static_cast<int>(random() % expected.size());
        expected[index] = QStringLiteral("changed%1").arg(i);
        source.users[index].name = expected[index];
        list.userChangedAtIndexUpdateAnimated(index);
    }
    check("changed");
    // Turned with the dial to another row: the rows coming into view get their cells.
    list.sliderTouchDown();
    list.sliderOffsetChange(-20 * 40);
    list.sliderTouchUp();
    TestSupport::finishAnimations(&list);
    check("turned");
}

// ---- Turning with the dial ----

TEST_F(UsersListTest, ChangesWaitWhileTheListTurns) {
    for (const char* name : {"A", "B", "C", "D"}) {
        add(static_cast<int>(source.users.size()), name);
    }
    // Turned to a whole row and released there: the changes are applied at rest.
    list.sliderTouchDown();
    list.sliderOffsetChange(20); // 24 points: row 1
    add(0, "X");
    EXPECT_EQ(list.pendingOperationsCount(), 1);
    EXPECT_EQ(names(), QStringList({"A", "B", "C", "D"}));
    list.sliderTouchUp(); // rests on row 1, not yet the selected one: the selection follows
    EXPECT_EQ(list.getSelectedUserIndex(), 1);
    EXPECT_EQ(list.pendingOperationsCount(), 1);
    list.sliderTouchDown();
    list.sliderTouchUp(); // rests on the selected row: the queue is applied
    EXPECT_FALSE(list.isBusy());
    EXPECT_EQ(list.pendingOperationsCount(), 0);
    EXPECT_EQ(names(), QStringList({"X", "A", "B", "C", "D"}));
    EXPECT_EQ(list.getSelectedTextForCol(0), "B");

    // Turned between rows: the list snaps, and applies the queue when the snap ends.
    list.sliderTouchDown();
    list.sliderOffsetChange(10); // 48 + 12 points: between rows 2 and 3
    remove(4);
    list.sliderTouchUp();
    EXPECT_TRUE(list.isBusy());
    EXPECT_EQ(list.pendingOperationsCount(), 1);
    EXPECT_GT(TestSupport::finishAnimations(&list), 0);
    EXPECT_FALSE(list.isBusy());
    EXPECT_EQ(list.pendingOperationsCount(), 0);
    EXPECT_EQ(names(), QStringList({"X", "A", "B", "C"}));
}

TEST_F(UsersListTest, SnapsToTheNearestRow) {
    // One point per step, 1.2 zoom points per point: the zoom offset after the move.
    struct {
        int steps;
        float zoomOffset;
        int row;
    } const cases[] = {{25, 30.0f, 1}, {30, 36.0f, 1}, {31, 37.2f, 2}, {10, 12.0f, 0}, {500, 72.0f, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        list.clearUsers();
        source.users.clear();
        for (const char* name : {"A", "B", "C", "D"}) {
            add(static_cast<int>(source.users.size()), name);
        }
        list.sliderTouchDown();
        list.sliderOffsetChange(c.steps);
        EXPECT_FLOAT_EQ(list.zoomOffset(), c.zoomOffset);
        EXPECT_FLOAT_EQ(list.listOffset(), c.zoomOffset / 1.2f);
        list.sliderRotationStopped();
        EXPECT_EQ(list.getSelectedUserIndex(), c.row);
        TestSupport::finishAnimations(&list);
        EXPECT_EQ(list.zoomOffset(), c.row * 24);
        EXPECT_EQ(list.listOffset(), c.row * 20);
        EXPECT_FALSE(list.isBusy());
    }
}

TEST_F(UsersListTest, DoesNotSlideWhenSlidingIsOff) {
    add(0, "A");
    add(1, "B");
    list.setSlidingEnabled(false);
    list.sliderOffsetChange(40);
    EXPECT_EQ(list.zoomOffset(), 0);
}

TEST(UsersViewController, WindowHeightFollowsTheScreen) {
    struct {
        int screenHeight;
        int rows;
        int padding;
    } const cases[] = {{568, 7, 3}, {480, 5, 2}, {800, 5, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screenHeight);
        FakeSource source;
        source.users = {User{"A", false, std::nullopt}, User{"B", false, std::nullopt}};
        UsersViewController list(64, 0, {{320, Qt::AlignCenter}}, c.screenHeight);
        list.setDatasource(&source);
        list.userAddedAtIndexUpdateAnimated(0);
        list.userAddedAtIndexUpdateAnimated(1);
        EXPECT_EQ(list.segmentsCount(), c.rows);
        EXPECT_EQ(list.numberOfPaddingCells(), c.padding);
        EXPECT_EQ(list.geometry(), QRect(0, 64, 320, c.rows * 20));
        EXPECT_EQ(list.usersTableView()->geometry(), QRect(0, 0, 320, c.rows * 20));
        EXPECT_EQ(list.usersZoomTableView()->geometry(), QRect(0, (c.rows * 20 - 24) / 2, 320, 24));
        EXPECT_EQ(list.noUsersLabel()->geometry(), QRect(0, (c.rows * 20 - 24) / 2 - 2, 320, 24));
        EXPECT_EQ(list.usersTableView()->rowCount(), 2 + 2 * c.padding);
        // The first user stands in the middle row of the window.
        EXPECT_EQ(list.usersTableView()->rowAt(c.rows * 10), c.padding);
    }
}

// ---- End buttons ----

TEST_F(UsersListTest, EndButtonsStepToItalicUsers) {
    struct {
        const char* name;
        QList<bool> italic;
        int selected;
        void (UsersViewController::*button)(SliderDial*);
        std::vector<std::int32_t> moves;
    } const cases[] = {
        {"LeftToNextItalicBelow",
         {false, true, false, true},
         0,
         &UsersViewController::sliderLeftButtonTapped,
         {20}},
        {"RightWrapsToLastItalic",
         {false, true, false, true},
         0,
         &UsersViewController::sliderRightButtonTapped,
         {60}},
        {"LeftWrapsToTop",
         {true, false, true, false},
         2,
         &UsersViewController::sliderLeftButtonTapped,
         {-40}},
        {"LeftNoOtherItalic",
         {true, false, false, false},
         0,
         &UsersViewController::sliderLeftButtonTapped,
         {}},
        {"RightNoOtherItalic",
         {true, false, false, false},
         0,
         &UsersViewController::sliderRightButtonTapped,
         {}},
        {"LeftLongPressToFirst",
         {false, false, false, false},
         2,
         &UsersViewController::sliderLeftButtonLongPressed,
         {-40}},
        {"RightLongPressToLast",
         {false, false, false, false},
         1,
         &UsersViewController::sliderRightButtonLongPressed,
         {40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list.clearUsers();
        source.users.clear();
        for (int i = 0; i < c.italic.size(); ++i) {
            add(i, QString(QChar('A' + i)), c.italic[i]);
        }
        list.selectIndexAnimated(c.selected);
        TestSupport::finishAnimations(&list);
        ASSERT_EQ(list.getSelectedUserIndex(), c.selected);
        FakeDial dial;
        (list.*c.button)(&dial);
        EXPECT_EQ(dial.moves, c.moves);
        const bool tap = c.button == &UsersViewController::sliderLeftButtonTapped ||
                         c.button == &UsersViewController::sliderRightButtonTapped;
        EXPECT_EQ(list.isBusy(), tap && !c.moves.empty());
    }
    // Without users the buttons move nothing.
    list.clearUsers();
    FakeDial dial;
    list.sliderLeftButtonTapped(&dial);
    list.sliderRightButtonTapped(&dial);
    list.sliderRightButtonLongPressed(&dial);
    list.sliderLeftButtonLongPressed(&dial);
    EXPECT_TRUE(dial.moves.empty());
}

// ---- Gestures ----

TEST_F(UsersListTest, GesturesReachTheDelegate) {
    screen.show();
    QWidget* layer = list.usersView();
    // A move of 51 points within one touch is one swipe, however far it goes on.
    QTest::mousePress(layer, Qt::LeftButton, {}, QPoint(100, 50));
    QTest::mouseMove(layer, QPoint(140, 52));
    EXPECT_EQ(delegate.swipes, 0);
    QTest::mouseMove(layer, QPoint(151, 52));
    EXPECT_EQ(delegate.swipes, 1);
    QTest::mouseMove(layer, QPoint(260, 52));
    QTest::mouseMove(layer, QPoint(20, 52));
    QTest::mouseRelease(layer, Qt::LeftButton, {}, QPoint(20, 52));
    EXPECT_EQ(delegate.swipes, 1);
    // Exactly 50 is no swipe.
    QTest::mousePress(layer, Qt::LeftButton, {}, QPoint(100, 50));
    QTest::mouseMove(layer, QPoint(50, 50));
    QTest::mouseRelease(layer, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(delegate.swipes, 1);
    // A single tap is nothing; a double tap is a touch gesture.
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_EQ(delegate.touches, 0);
    QTest::mouseDClick(layer, Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_EQ(delegate.touches, 1);
}

// ---- Drawing ----

TEST_F(UsersListTest, DrawsRowsByTheirCells) {
    source.users = {User{"Ann", true, std::nullopt},
                    User{"Bob", false, QStringLiteral("IndicatorOffline.png")}};
    list.userAddedAtIndexUpdateAnimated(0);
    list.userAddedAtIndexUpdateAnimated(1);

    struct {
        const char* name;
        QTableWidget* table;
        int row;
        QRect column0;
        QRect column1;
        int points0;
        int points1;
        double imageScale;
    } const cases[] = {
        // List: from x = 10, 100 and 60 wide, 20 high.
        {"List", list.usersTableView(), 2, QRect(10, 0, 100, 20), QRect(110, 0, 60, 20), 11, 11, 0.8},
        // Zoom: scaled by 1.2 about the table's centre: x = 10 × 1.2 − 32 = −20.
        {"Zoom", list.usersZoomTableView(), 0, QRect(-20, 0, 120, 24), QRect(100, 0, 72, 24), 18, 16, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* ann = c.table->cellWidget(c.row, 0);
        QWidget* bob = c.table->cellWidget(c.row + 1, 0);
        ASSERT_TRUE(ann && bob);
        auto* annName = ann->findChild<QLabel*>("tag666");
        auto* annFrequency = ann->findChild<QLabel*>("tag667");
        EXPECT_EQ(annName->geometry(), c.column0);
        EXPECT_EQ(annFrequency->geometry(), c.column1);
        EXPECT_EQ(annName->property("tag").toInt(), 666);
        EXPECT_EQ(annName->text(), "Ann");
        EXPECT_TRUE(annName->font().italic());
        EXPECT_TRUE(annName->font().bold());
        EXPECT_EQ(annName->font().pixelSize(), c.points0);
        EXPECT_EQ(annName->palette().color(QPalette::WindowText), QColor(255, 128, 0));
        // Drawn in that colour (inside a table a label would take the colour of table text).
        const QImage drawn = annName->grab().toImage();
        bool coloured = false;
        for (int y = 0; y < drawn.height() && !coloured; ++y) {
            for (int x = 0; x < drawn.width() && !coloured; ++x) {
                const QColor pixel = drawn.pixelColor(x, y);
                coloured =
                    pixel.red() > 200 && pixel.green() > 90 && pixel.green() < 160 && pixel.blue() < 40;
            }
        }
        EXPECT_TRUE(coloured);
        EXPECT_EQ(annFrequency->text(), "  @0");
        EXPECT_EQ(annFrequency->font().pixelSize(), c.points1);
        EXPECT_FALSE(annFrequency->font().italic());
        EXPECT_TRUE(annFrequency->alignment() & Qt::AlignRight);
        EXPECT_EQ(annName->findChild<QLabel*>("tag222"), nullptr);

        // An image replaces the text: 12 × 12, at 0.8 in the list.
        auto* bobFrequency = bob->findChild<QLabel*>("tag667");
        EXPECT_EQ(bobFrequency->text(), "");
        auto* image = bobFrequency->findChild<QLabel*>("tag223");
        ASSERT_NE(image, nullptr);
        const int side = qRound(12 * c.imageScale);
        EXPECT_EQ(image->size(), QSize(side, side));
        EXPECT_EQ(image->x(), 6);
        EXPECT_EQ(image->y(), c.imageScale == 1.0 ? (20 - 12) / 2 + 2 : qRound((20 - 9.6) / 2));
    }
    // Padding rows are empty.
    EXPECT_EQ(listRowText(0), "");
    EXPECT_EQ(listRowText(5), "");

    // Without the image the row shows the text again.
    source.users[1].image.reset();
    list.userChangedAtIndexUpdateAnimated(1);
    QWidget* bob = list.usersTableView()->cellWidget(3, 0);
    EXPECT_EQ(bob->findChild<QLabel*>("tag667")->text(), "  @1");
    EXPECT_EQ(bob->findChild<QLabel*>("tag223"), nullptr);
}

} // namespace
