#include "Classes/Account/TalkButtonImageViewController.h"

#include "Classes/Account/ImageCropView.h"
#include "Classes/Services/ActionSheet.h"
#include "Classes/Services/AppLog.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Services/TalkScreenHandle.h"
#include "Platform/CKeyStore.h"

#include "ui_TalkButtonImageViewController.h"

#include <QtCore/QDir>
#include <QtCore/QSaveFile>
#include <QtGui/QPixmap>
#include <QtWidgets/QLabel>

const QString TalkButtonImageViewController::imageFileName = QStringLiteral("custom_button_image.png");
const QString TalkButtonImageViewController::imageNameKey = QStringLiteral("kCustomButtonImageName");

namespace {
const QString table = QStringLiteral("TalkButtonImageViewController");
constexpr int cropSide = 130;
} // namespace

TalkButtonImageViewController::TalkButtonImageViewController(QWidget* parent)
    : QWidget(parent), form(std::make_unique<Ui::TalkButtonImageViewController>()) {
    form->setupUi(this);
    setWindowTitle(StringTable::text(table, QStringLiteral("NAV_TITLE")));
    connect(form->changeImageButton, &QPushButton::clicked, this,
            &TalkButtonImageViewController::changeImageButtonPressed);
    showPreview(talkButtonImage());
}

TalkButtonImageViewController::~TalkButtonImageViewController() {
    delete imagePickerValue.data();
}

QString TalkButtonImageViewController::documentsDirectory() {
    std::string folder;
    Platform::CKeyStore::userFolder(folder);
    return QString::fromStdString(folder);
}

QImage TalkButtonImageViewController::defaultImage() {
    return QImage(QStringLiteral(":/Images/button_default_back.png"));
}

QImage TalkButtonImageViewController::talkButtonImage() {
    const std::optional<QVariantMap> record = Settings::sharedSettings().customTalkButton();
    const QString name = record ? record->value(imageNameKey).toString() : QString();
    if (!name.isEmpty()) {
        QImage stored(QDir(documentsDirectory()).filePath(name));
        if (!stored.isNull()) {
            return stored;
        }
    }
    return defaultImage();
}

void TalkButtonImageViewController::showPreview(const QImage& image) {
    preview = image;
    form->buttonImageView->setPixmap(QPixmap::fromImage(image));
}

void TalkButtonImageViewController::changeImageButtonPressed() {
    QStringList buttons;
    if (cameraAvailable()) {
        buttons << QStringLiteral("CHANGE_SHEET_BUTTON_TAKE_PHOTO");
    }
    buttons << QStringLiteral("CHANGE_SHEET_BUTTON_CHOOSE_EXISTING")
            << QStringLiteral("CHANGE_SHEET_BUTTON_RESTORE_DEFAULT");
    changeSheetValue =
        ActionSheet::fromTable(table, QString(), buttons, QStringLiteral("CHANGE_SHEET_BUTTON_CANCEL"));
    connect(changeSheetValue, &ActionSheet::clickedButtonAtIndex, this,
            &TalkButtonImageViewController::changeSheetClicked);
    changeSheetValue->showInView(this);
}

void TalkButtonImageViewController::changeSheetClicked(int index) {
    const int restoreIndex = cameraAvailable() ? 2 : 1;
    if (index < restoreIndex) {
        // Without a camera every picture comes from a file.
        delete imagePickerValue.data();
        imagePickerValue = new ImageCropView(window());
        imagePickerValue->setCircular(true);
        imagePickerValue->setCropSize(QSize(cropSide, cropSide));
        imagePickerValue->setDelegate(this);
        imagePickerValue->setOverlayImage(QImage(QStringLiteral(":/Images/button_rim_gold.png")));
        imagePickerValue->present();
    } else if (index == restoreIndex) {
        imageCropViewDidFinishPicking(nullptr, QImage());
    }
}

void TalkButtonImageViewController::imageCropViewDidFinishPicking(ImageCropView* picker,
                                                                  const QImage& image) {
    if (picker) {
        picker->dismiss();
        showPreview(image);
    } else {
        showPreview(defaultImage());
    }
    confirmationSheetValue = ActionSheet::fromTable(table, QStringLiteral("CONFIRM_SHEET_BUTTON_TITLE"),
                                                    {QStringLiteral("CONFIRM_SHEET_BUTTON_CONFIRM")},
                                                    QStringLiteral("CONFIRM_SHEET_BUTTON_CANCEL"));
    connect(confirmationSheetValue, &ActionSheet::clickedButtonAtIndex, this,
            &TalkButtonImageViewController::confirmationSheetClicked);
    confirmationSheetValue->showInView(this);
}

void TalkButtonImageViewController::imageCropViewDidCancel(ImageCropView* picker) {
    if (picker) {
        picker->dismiss();
    }
}

bool TalkButtonImageViewController::writeImage(const QImage& image) {
    const QString folder = documentsDirectory();
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        return false;
    }
    QSaveFile file(QDir(folder).filePath(imageFileName));
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG")) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void TalkButtonImageViewController::confirmationSheetClicked(int index) {
    if (index != 0) {
        showPreview(talkButtonImage());
        return;
    }
    if (!writeImage(preview)) {
        appLog(QStringLiteral("Talk button: the picture could not be written"));
        return;
    }
    Settings::sharedSettings().setCustomTalkButton({{imageNameKey, imageFileName}});
    if (QLabel* button = TalkScreenHandle::current().pttButtonBackground()) {
        button->setPixmap(QPixmap::fromImage(preview));
    }
}
