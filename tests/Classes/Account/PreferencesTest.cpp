// The preferences page (switches, volume boost, auto-lock) and the talk-button picture: the
// stored record and file, the change and confirmation sheets, the crop view.

#include "Classes/Account/ImageCropView.h"
#include "Classes/Account/MyPreferencesViewController.h"
#include "Classes/Account/TalkButtonImageViewController.h"
#include "Classes/Services/ActionSheet.h"
#include "Classes/Services/NavigationController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "tests/Classes/support/FakeDeviceServices.h"
#include "tests/Platform/CTemporaryFolder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>

#include <gtest/gtest.h>

namespace {

const QString imageTable = QStringLiteral("TalkButtonImageViewController");

QImage solid(QColor colour) {
    QImage image(200, 160, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Converts both pictures to ARGB32 before comparing, so a picture read back from a PNG in another
// pixel format still matches one built in memory when their pixels agree.
bool samePixels(const QImage& a, const QImage& b) {
    return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

// Fixture: a 320 by 480 window holding a NavigationController, onto which each test pushes the
// page it checks; pages are made with new and never deleted by the tests themselves.
class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = new QWidget;
        window->resize(320, 480);
        // Only the window is deleted in TearDown; navigation is held in a QPointer, so it reads
        // null rather than dangling once the window has gone.
        navigation = new NavigationController(new QWidget, window);
        navigation->resize(window->size());
        window->show();
    }
    void TearDown() override {
        // The file chooser is a static hook on ImageCropView, so it is cleared here to keep one
        // test's canned answer from reaching the next test.
        ImageCropView::setFileChooser(nullptr);
        delete window.data();
        // Runs the pending deleteLater calls left by the test, so those widgets are gone before
        // the next SetUp builds a new window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Returns null when the page has no child of that type and object name, so every lookup
    // depends on the widget names used below.
    template <class Widget> static Widget* child(QWidget* page, const char* name) {
        return page->findChild<Widget*>(name);
    }

    // Fake device layer: the tests set multitasking and battery on it and read idleDisabled back
    // to see what the page asked of the device.
    FakeDeviceServices devices;
    QPointer<QWidget> window;
    QPointer<NavigationController> navigation;
};

// Each pass sets the four stored flags to alternating values, so a switch wired to the wrong flag
// shows up in one of the two passes.
TEST_F(PreferencesTest, SwitchesShowAndWriteTheStoredFlags) {
    Settings& settings = Settings::sharedSettings();
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        settings.setDisableAutoLock(on);
        settings.setBackgroundNotifications(!on);
        settings.setSquelchSound(on);
        settings.setStickyButton(!on);
        // A new page is pushed each pass, so the switches must take their state from the store as
        // the page is built.
        auto* page = new MyPreferencesViewController;
        navigation->pushViewController(page, false);
        EXPECT_EQ(child<QCheckBox>(page, "autoLockSwitch")->isChecked(), on);
        EXPECT_EQ(child<QCheckBox>(page, "backgroundNotificationsSwitch")->isChecked(), !on);
        EXPECT_EQ(child<QCheckBox>(page, "squelchSoundSwitch")->isChecked(), on);
        EXPECT_EQ(child<QCheckBox>(page, "stickyButtonSwitch")->isChecked(), !on);

        // Each click toggles its switch, and the store must follow: with on true, background
        // notifications goes from false to true. The auto-lock switch is left to
        // AutoLockActsAtOnceOnlyWhileCharging, since it also acts on the device.
        child<QCheckBox>(page, "backgroundNotificationsSwitch")->click();
        child<QCheckBox>(page, "squelchSoundSwitch")->click();
        child<QCheckBox>(page, "stickyButtonSwitch")->click();
        EXPECT_EQ(settings.backgroundNotifications(), on);
        EXPECT_EQ(settings.squelchSound(), !on);
        EXPECT_EQ(settings.stickyButton(), on);
        // Pops the page so the next pass pushes a fresh one onto an empty stack.
        navigation->popViewController(false);
    }
}

TEST_F(PreferencesTest, BackgroundSwitchIsOffLimitsWithoutMultitasking) {
    // Set before the page is built, so the switch is disabled from the start rather than later.
    devices.multitasking = false;
    auto* page = new MyPreferencesViewController;
    navigation->pushViewController(page, false);
    EXPECT_FALSE(child<QCheckBox>(page, "backgroundNotificationsSwitch")->isEnabled());
}

TEST_F(PreferencesTest, BoostIsShownAsItsWholeNumberLessOne) {
    // boostText shows the whole part of the boost less one: 1.99 gives 1 less one, 0; 2.5 gives 1;
    // 4.0 gives 3.
    const std::pair<float, const char*> cases[] = {{1.0f, "0"}, {1.99f, "0"}, {2.5f, "1"}, {4.0f, "3"}};
    for (const auto& [boost, shown] : cases) {
        EXPECT_EQ(MyPreferencesViewController::boostText(boost), shown) << boost;
    }
    Settings::sharedSettings().setVolumeBoost(2.5f);
    auto* page = new MyPreferencesViewController;
    navigation->pushViewController(page, false);
    EXPECT_EQ(child<QLabel>(page, "volumeBoostValueLabel")->text(), "1");
    // The slider counts in hundredths: a value of 320 stores a boost of 3.2, whose whole part 3
    // less one shows as "2".
    child<QSlider>(page, "volumeBoostSlider")->setValue(320);
    EXPECT_EQ(child<QLabel>(page, "volumeBoostValueLabel")->text(), "2");
    EXPECT_FLOAT_EQ(Settings::sharedSettings().volumeBoost(), 3.2f);
}

// Only a charging battery keeps the screen awake at once; a full one waits, as does switching
// off.
TEST_F(PreferencesTest, AutoLockActsAtOnceOnlyWhileCharging) {
    using Battery = DeviceServices::BatteryState;
    // Battery state and whether switching the auto-lock switch on should disable idle at once.
    const std::pair<Battery, bool> cases[] = {{Battery::Charging, true},
                                              {Battery::Full, false},
                                              {Battery::Unplugged, false},
                                              {Battery::Unknown, false}};
    for (const auto& [battery, awake] : cases) {
        SCOPED_TRACE(int(battery));
        // Each row starts with the switch off, so the first click turns it on.
        Settings::sharedSettings().setDisableAutoLock(false);
        devices.battery = battery;
        // Cleared so that only the click can set it; after the click it must equal the row's
        // expectation.
        devices.idleDisabled = false;
        auto* page = new MyPreferencesViewController;
        navigation->pushViewController(page, false);
        child<QCheckBox>(page, "autoLockSwitch")->click();
        EXPECT_TRUE(Settings::sharedSettings().disableAutoLock());
        EXPECT_EQ(devices.idleDisabled, awake);
        // Set true before switching off, to show that switching off does not restore idle by
        // itself.
        devices.idleDisabled = true;
        child<QCheckBox>(page, "autoLockSwitch")->click();
        EXPECT_FALSE(Settings::sharedSettings().disableAutoLock());
        EXPECT_TRUE(devices.idleDisabled) << "switching off waits for the next battery change";
        navigation->popViewController(false);
    }
}

// Adds the talk-button picture: each test starts with an empty record and no stored file, so
// nothing carries over between tests.
class TalkButtonImageTest : public PreferencesTest {
protected:
    void SetUp() override {
        PreferencesTest::SetUp();
        Settings::sharedSettings().setCustomTalkButton(QVariantMap());
        QFile::remove(storedPath());
    }

    // Where the picture is stored: custom_button_image.png in the page's documents folder, the
    // same name the record carries under kCustomButtonImageName.
    static QString storedPath() {
        return QDir(TalkButtonImageViewController::documentsDirectory()).filePath("custom_button_image.png");
    }

    TalkButtonImageViewController* openPage() {
        auto* page = new TalkButtonImageViewController;
        navigation->pushViewController(page, false);
        return page;
    }

    // Chooses "choose a picture" and answers the file chooser with a picture of the colour.
    void chooseSolidPicture(TalkButtonImageViewController* page, QColor colour) {
        // The picture is written into this test's temporary folder, and the chooser hook answers
        // with that path at once instead of asking the user.
        const QString path = QDir(QString::fromStdString(pictures.path())).filePath("picture.png");
        ASSERT_TRUE(solid(colour).save(path));
        ImageCropView::setFileChooser(
            [path](QWidget*, std::function<void(const QString&)> chosen) { chosen(path); });
        page->changeImageButtonPressed();
        // Button 0 of the change sheet is "choose existing", which opens the crop view returned by
        // imagePicker.
        page->changeSheet()->clickButtonAtIndex(0);
        ASSERT_NE(page->imagePicker(), nullptr);
        ASSERT_TRUE(page->imagePicker()->isVisible());
        // Takes the crop; the caller then expects the crop view hidden and a confirmation sheet
        // waiting.
        page->imagePicker()->choosePressed();
    }

    TestSupport::CTemporaryFolder pictures;
};

// The built-in picture is the answer for no record, a record naming a missing file and a file that
// is not a picture; only a readable file replaces it.
TEST_F(TalkButtonImageTest, StoredRecordGivesThePictureElseTheBuiltInOne) {
    const QImage builtIn = TalkButtonImageViewController::defaultImage();
    ASSERT_FALSE(builtIn.isNull());
    EXPECT_TRUE(samePixels(TalkButtonImageViewController::talkButtonImage(), builtIn)) << "no record";

    Settings::sharedSettings().setCustomTalkButton({{"kCustomButtonImageName", "custom_button_image.png"}});
    EXPECT_TRUE(samePixels(TalkButtonImageViewController::talkButtonImage(), builtIn))
        << "a record naming a missing file";

    // The documents folder may not exist yet, and the file cannot be written until it does.
    ASSERT_TRUE(QDir().mkpath(TalkButtonImageViewController::documentsDirectory()));
    QFile garbage(storedPath());
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a picture");
    garbage.close();
    EXPECT_TRUE(samePixels(TalkButtonImageViewController::talkButtonImage(), builtIn))
        << "an unreadable file";

    ASSERT_TRUE(solid(Qt::blue).save(storedPath()));
    EXPECT_TRUE(samePixels(TalkButtonImageViewController::talkButtonImage(), solid(Qt::blue)))
        << "a stored picture";
}

// On the desktop the sheet has three buttons: choose existing at 0, restore default at 1 and
// cancel at 2, with no camera entry.
TEST_F(TalkButtonImageTest, ChangeSheetOffersNoCameraOnTheDesktop) {
    auto* page = openPage();
    page->changeImageButtonPressed();
    ActionSheet* sheet = page->changeSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->numberOfButtons(), 3);
    EXPECT_EQ(sheet->buttonTitleAtIndex(0),
              StringTable::text(imageTable, "CHANGE_SHEET_BUTTON_CHOOSE_EXISTING"));
    EXPECT_EQ(sheet->buttonTitleAtIndex(1),
              StringTable::text(imageTable, "CHANGE_SHEET_BUTTON_RESTORE_DEFAULT"));
    EXPECT_EQ(sheet->cancelButtonIndex(), 2);
    // Cancelling opens neither the crop view nor the confirmation sheet.
    sheet->clickButtonAtIndex(2);
    EXPECT_EQ(page->imagePicker(), nullptr);
    EXPECT_EQ(page->confirmationSheet(), nullptr);
}

// A picture chosen, cropped and confirmed is written, recorded and read back as the picture.
TEST_F(TalkButtonImageTest, ConfirmedPictureIsWrittenAndRecorded) {
    auto* page = openPage();
    chooseSolidPicture(page, Qt::red);
    EXPECT_FALSE(page->imagePicker()->isVisible()) << "the crop view closes with the choice";
    ASSERT_NE(page->confirmationSheet(), nullptr);
    EXPECT_EQ(page->confirmationSheet()->title(),
              StringTable::text(imageTable, "CONFIRM_SHEET_BUTTON_TITLE"));
    // Button 0 of the confirmation sheet accepts, which writes the file and the record.
    page->confirmationSheet()->clickButtonAtIndex(0);

    const std::optional<QVariantMap> record = Settings::sharedSettings().customTalkButton();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->value("kCustomButtonImageName").toString(), "custom_button_image.png");
    const QImage stored(storedPath());
    // The stored picture is the 130 by 130 crop: its centre at 65,65 is red, while the corner at
    // 1,1 lies outside the circle and is transparent.
    ASSERT_EQ(stored.size(), QSize(130, 130));
    EXPECT_EQ(stored.pixelColor(65, 65), QColor(Qt::red));
    EXPECT_EQ(stored.pixelColor(1, 1).alpha(), 0) << "outside the circle";
    EXPECT_TRUE(samePixels(TalkButtonImageViewController::talkButtonImage(), stored));
}

TEST_F(TalkButtonImageTest, CancellingTheConfirmationShowsTheStoredPictureAgain) {
    ASSERT_TRUE(QDir().mkpath(TalkButtonImageViewController::documentsDirectory()));
    ASSERT_TRUE(solid(Qt::green).save(storedPath()));
    Settings::sharedSettings().setCustomTalkButton({{"kCustomButtonImageName", "custom_button_image.png"}});
    auto* page = openPage();
    page->changeImageButtonPressed();
    // Restore default only previews the built-in picture; nothing is written until the
    // confirmation sheet is answered.
    page->changeSheet()->clickButtonAtIndex(1); // the built-in picture, to be confirmed
    EXPECT_TRUE(samePixels(page->previewImage(), TalkButtonImageViewController::defaultImage()));
    ASSERT_NE(page->confirmationSheet(), nullptr);
    // Cancelling the confirmation must put the stored green picture back in the preview and leave
    // the file as it was.
    page->confirmationSheet()->clickButtonAtIndex(page->confirmationSheet()->cancelButtonIndex());
    EXPECT_TRUE(samePixels(page->previewImage(), solid(Qt::green)))
        << "the stored picture, not the built-in one";
    EXPECT_TRUE(samePixels(QImage(storedPath()), solid(Qt::green)));
}

TEST_F(TalkButtonImageTest, CancelledCropLeavesThePreviewAlone) {
    auto* page = openPage();
    const QImage before = page->previewImage();
    const QString path = QDir(QString::fromStdString(pictures.path())).filePath("picture.png");
    ASSERT_TRUE(solid(Qt::red).save(path));
    ImageCropView::setFileChooser(
        [path](QWidget*, std::function<void(const QString&)> chosen) { chosen(path); });
    page->changeImageButtonPressed();
    page->changeSheet()->clickButtonAtIndex(0);
    ASSERT_NE(page->imagePicker(), nullptr);
    // Escape closes the crop view without a choice, so no confirmation sheet follows.
    QTest::keyClick(page->imagePicker(), Qt::Key_Escape);
    EXPECT_FALSE(page->imagePicker()->isVisible());
    EXPECT_EQ(page->confirmationSheet(), nullptr);
    EXPECT_TRUE(samePixels(page->previewImage(), before));
}

// The documents folder cannot be made (its place is taken by a file): nothing is recorded and
// the stored picture stays.
TEST_F(TalkButtonImageTest, FailedWriteChangesNeitherRecordNorPicture) {
    // A plain file named blocker; pointing ZELK_HOME below it means the documents folder under it
    // cannot be created.
    const QString blocker = QDir(QString::fromStdString(pictures.path())).filePath("blocker");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    TestSupport::CEnvironmentGuard home("ZELK_HOME", (blocker + "/zelk").toStdString());
    auto* page = openPage();
    chooseSolidPicture(page, Qt::red);
    page->confirmationSheet()->clickButtonAtIndex(0);
    // A failed write must leave no picture name in the record, and talkButtonImage stays the
    // built-in one.
    EXPECT_FALSE(Settings::sharedSettings()
                     .customTalkButton()
                     .value_or(QVariantMap())
                     .contains("kCustomButtonImageName"));
    EXPECT_TRUE(samePixels(TalkButtonImageViewController::talkButtonImage(),
                           TalkButtonImageViewController::defaultImage()));
    // Only the centre pixel is compared, so the test does not depend on the preview's size; it
    // must show the red candidate.
    EXPECT_TRUE(samePixels(page->previewImage().copy(65, 65, 1, 1), solid(Qt::red).copy(0, 0, 1, 1)))
        << "the preview keeps the unsaved candidate";
}

// The picture is dragged and zoomed under the circle; the crop is what lies under it.
TEST(ImageCropViewTest, CropFollowsDragAndZoom) {
    // 260 by 260 picture whose left half is white and whose right half, from x 130, is black.
    QImage halves(260, 260, QImage::Format_ARGB32);
    halves.fill(Qt::white);
    QPainter(&halves).fillRect(130, 0, 130, 260, Qt::black);
    ImageCropView view;
    view.setCircular(true);
    view.setCropSize(QSize(130, 130));
    ASSERT_TRUE(view.setPicture(halves));
    // Fitted to cover the crop area: the left half white, the right half black.
    QImage crop = view.croppedImage();
    EXPECT_EQ(crop.pixelColor(30, 65), QColor(Qt::white));
    EXPECT_EQ(crop.pixelColor(100, 65), QColor(Qt::black));
    EXPECT_EQ(crop.pixelColor(2, 2).alpha(), 0);

    // Dragging 60 to the right moves the edge from 65 to 125, so x 100 now falls on white.
    view.movePicture(QPointF(60, 0));
    crop = view.croppedImage();
    EXPECT_EQ(crop.pixelColor(100, 65), QColor(Qt::white)) << "dragged right, the white half covers more";

    // Dragging back puts the edge at 65 again; zooming by 4 about the centre keeps it there, so x
    // 40 stays white and x 90 black.
    view.movePicture(QPointF(-60, 0));
    view.zoomPicture(4.0);
    crop = view.croppedImage();
    EXPECT_EQ(crop.pixelColor(40, 65), QColor(Qt::white));
    EXPECT_EQ(crop.pixelColor(90, 65), QColor(Qt::black)) << "zoomed about the centre, the edge stays there";
}

} // namespace
