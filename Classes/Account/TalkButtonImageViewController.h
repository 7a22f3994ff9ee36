#pragma once

#include "Classes/Account/ImageCropView.h"
#include "Classes/Account/ImageCropViewDelegate.h"
#include "Classes/Services/ActionSheet.h"

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <memory>

namespace Ui {
class TalkButtonImageViewController;
}

// The picture inside the talk button: a picture of the user's own, cropped to a circle of
// 130 x 130, or the built-in one. A chosen picture is confirmed, then written as
// "custom_button_image.png" into the documents folder and recorded in the settings store
// ("CustomTalkButton"); the talk screen reads it through talkButtonImage(). Main thread.
class TalkButtonImageViewController : public QWidget, public ImageCropViewDelegate {
    Q_OBJECT
public:
    static const QString imageFileName;
    static const QString imageNameKey;

    explicit TalkButtonImageViewController(QWidget* parent = nullptr);
    ~TalkButtonImageViewController() override;

    // The stored picture, or the built-in one when there is none or it cannot be read.
    static QImage talkButtonImage();
    static QImage defaultImage();
    // The app's documents folder: $ZELK_HOME, else $XDG_DATA_HOME/zelk, else
    // ~/.local/share/zelk.
    static QString documentsDirectory();

    void changeImageButtonPressed();
    QImage previewImage() const { return preview; }
    ActionSheet* changeSheet() const { return changeSheetValue; }
    ActionSheet* confirmationSheet() const { return confirmationSheetValue; }
    ImageCropView* imagePicker() const { return imagePickerValue; }

    // This desktop has no camera to take a picture with.
    static bool cameraAvailable() { return false; }

    void imageCropViewDidFinishPicking(ImageCropView* picker, const QImage& image) override;
    void imageCropViewDidCancel(ImageCropView* picker) override;

private:
    void changeSheetClicked(int index);
    void confirmationSheetClicked(int index);
    void showPreview(const QImage& image);
    // Writes the picture atomically; false when it could not be written whole.
    static bool writeImage(const QImage& image);

    std::unique_ptr<Ui::TalkButtonImageViewController> form;
    QPointer<ActionSheet> changeSheetValue;
    QPointer<ActionSheet> confirmationSheetValue;
    // A window of its own over the app, gone with the page.
    QPointer<ImageCropView> imagePickerValue;
    QImage preview;
};
