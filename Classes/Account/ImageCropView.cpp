#include "Classes/Account/ImageCropView.h"

#include "Classes/Account/ImageCropViewDelegate.h"

#include <QtGui/QImageReader>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <QtCore/QPointer>

#include <algorithm>
#include <cmath>

namespace {

ImageCropView::FileChooser& fileChooserSlot() {
    static ImageCropView::FileChooser chooser;
    return chooser;
}

void desktopFileChooser(QWidget* parent, std::function<void(const QString&)> chosen) {
    auto* dialog = new QFileDialog(parent, QObject::tr("Choose a picture"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    }
    dialog->setNameFilter(QObject::tr("Pictures (%1)").arg(patterns.join(QLatin1Char(' '))));
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [chosen](const QString& path) { chosen(path); });
    QObject::connect(dialog, &QFileDialog::rejected, dialog, [chosen] { chosen(QString()); });
    dialog->open();
}

constexpr double minimumScale = 0.05;
constexpr double maximumScale = 20.0;

} // namespace

void ImageCropView::setFileChooser(FileChooser chooser) {
    fileChooserSlot() = std::move(chooser);
}

ImageCropView::ImageCropView(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ImageCropView"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(300, 360);
    setStyleSheet(QStringLiteral("#ImageCropView { background: black; } QPushButton { min-width: 90px; }"));
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    auto* row = new QHBoxLayout;
    cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    chooseButton = new QPushButton(tr("Choose"), this);
    chooseButton->setObjectName(QStringLiteral("chooseButton"));
    chooseButton->setDefault(true);
    row->addWidget(cancelButton);
    row->addStretch(1);
    row->addWidget(chooseButton);
    column->addLayout(row);
    connect(cancelButton, &QPushButton::clicked, this, &ImageCropView::cancelPressed);
    connect(chooseButton, &QPushButton::clicked, this, &ImageCropView::choosePressed);
}

void ImageCropView::reject() {
    // Escape and the window's close button cancel too; the delegate dismisses the view.
    cancelPressed();
}

void ImageCropView::dismiss() {
    QDialog::done(QDialog::Rejected);
}

ImageCropView::~ImageCropView() = default;

void ImageCropView::setCropSize(const QSize& value) {
    crop = value.isValid() ? value : QSize(130, 130);
}

void ImageCropView::present() {
    FileChooser chooser = fileChooserSlot() ? fileChooserSlot() : FileChooser(desktopFileChooser);
    QPointer<ImageCropView> self(this);
    chooser(parentWidget(), [self](const QString& path) {
        if (self) {
            self->fileChosen(path);
        }
    });
}

void ImageCropView::fileChosen(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    if (path.isEmpty() || !setPicture(reader.read())) {
        // No picture (cancelled, or not a readable picture): the choice ends as cancelled.
        if (delegateValue) {
            delegateValue->imageCropViewDidCancel(this);
        }
        return;
    }
    open();
}

bool ImageCropView::setPicture(const QImage& value) {
    if (value.isNull()) {
        return false;
    }
    picture = value.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Covers the crop area at first.
    scale = std::max(double(crop.width()) / picture.width(), double(crop.height()) / picture.height());
    offset = QPointF();
    update();
    return true;
}

QRectF ImageCropView::cropRect() const {
    const double top = std::max(20.0, (height() - 60.0 - crop.height()) / 2.0);
    return QRectF((width() - crop.width()) / 2.0, top, crop.width(), crop.height());
}

void ImageCropView::drawPicture(QPainter& painter, const QRectF& area) const {
    if (picture.isNull()) {
        return;
    }
    const QSizeF size(picture.width() * scale, picture.height() * scale);
    const QPointF centre = area.center() + offset;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size), picture);
}

void ImageCropView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Qt::black);
    const QRectF area = cropRect();
    drawPicture(painter, area);
    // Everything outside the crop area is dimmed.
    QPainterPath outside;
    outside.addRect(rect());
    QPainterPath inside;
    if (circular) {
        inside.addEllipse(area);
    } else {
        inside.addRect(area);
    }
    painter.fillPath(outside.subtracted(inside), QColor(0, 0, 0, 170));
    if (!overlay.isNull()) {
        painter.drawImage(area, overlay);
    }
}

QImage ImageCropView::croppedImage() const {
    QImage result(crop, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(QPointF(0, 0), QSizeF(crop));
    if (circular) {
        QPainterPath circle;
        circle.addEllipse(area);
        painter.setClipPath(circle);
    }
    drawPicture(painter, area);
    painter.end();
    return result;
}

void ImageCropView::movePicture(const QPointF& distance) {
    offset += distance;
    update();
}

void ImageCropView::zoomPicture(double factor) {
    const double next = std::clamp(scale * factor, minimumScale, maximumScale);
    // About the crop area's centre: the point under it stays under it.
    offset *= next / scale;
    scale = next;
    update();
}

void ImageCropView::mousePressEvent(QMouseEvent* event) {
    lastDrag = event->position();
}

void ImageCropView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        movePicture(event->position() - lastDrag);
        lastDrag = event->position();
    }
}

void ImageCropView::wheelEvent(QWheelEvent* event) {
    const double steps = event->angleDelta().y() / 120.0;
    zoomPicture(std::pow(1.1, steps));
}

void ImageCropView::choosePressed() {
    if (delegateValue) {
        delegateValue->imageCropViewDidFinishPicking(this, croppedImage());
    }
}

void ImageCropView::cancelPressed() {
    if (delegateValue) {
        delegateValue->imageCropViewDidCancel(this);
    }
}
