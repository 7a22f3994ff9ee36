#pragma once

#include <QtCore/QPointF>
#include <QtCore/QSize>
#include <QtGui/QImage>
#include <QtWidgets/QDialog>

#include <functional>

class ImageCropViewDelegate;
class QPushButton;

// Choosing a picture from a file and cropping it: a file chooser for pictures, then the picture
// under the crop area (a circle when circular) with an optional image laid over it; the user
// drags the picture into place and zooms it with the wheel. Choose delivers the cropped picture
// to the delegate; Cancel (in the chooser or here) reports the cancel. Main thread.
class ImageCropView : public QDialog {
    Q_OBJECT
public:
    // Asks for a picture file and calls back with its path (empty: cancelled).
    using FileChooser = std::function<void(QWidget* parent, std::function<void(const QString& path)> chosen)>;

    explicit ImageCropView(QWidget* parent = nullptr);
    ~ImageCropView() override;

    void setDelegate(ImageCropViewDelegate* value) { delegateValue = value; }
    void setCircular(bool value) { circular = value; }
    void setCropSize(const QSize& value);
    QSize cropSize() const { return crop; }
    void setOverlayImage(const QImage& value) { overlay = value; }

    // Opens the file chooser; a chosen picture opens the crop area, window-modal over the parent.
    void present();
    // Shows a picture in the crop area (as a chosen file does), fitted to cover the crop area.
    bool setPicture(const QImage& picture);

    // The crop area's picture as it is placed now.
    QImage croppedImage() const;
    // Moves the picture by a distance, zooms it by a factor about the crop area's centre.
    void movePicture(const QPointF& distance);
    void zoomPicture(double factor);

    void choosePressed();
    void cancelPressed();
    // Takes the view off the screen (the delegate's part once the choice has ended).
    void dismiss();
    void reject() override;

    // The desktop's file dialog unless replaced (tests answer with a path of their own).
    static void setFileChooser(FileChooser chooser);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QRectF cropRect() const;
    void drawPicture(QPainter& painter, const QRectF& area) const;
    void fileChosen(const QString& path);

    ImageCropViewDelegate* delegateValue = nullptr;
    bool circular = false;
    QSize crop = QSize(130, 130);
    QImage overlay;
    QImage picture;
    // The picture's scale and the offset of its centre from the crop area's centre.
    double scale = 1.0;
    QPointF offset;
    QPointF lastDrag;
    QPushButton* chooseButton = nullptr;
    QPushButton* cancelButton = nullptr;
};
