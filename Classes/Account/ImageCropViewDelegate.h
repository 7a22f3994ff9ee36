#pragma once

class ImageCropView;
class QImage;

// Told how a picture choice ended. Main thread.
class ImageCropViewDelegate {
public:
    virtual ~ImageCropViewDelegate() = default;
    // The cropped picture (crop size, transparent outside the circle when circular).
    virtual void imageCropViewDidFinishPicking(ImageCropView* picker, const QImage& image) = 0;
    virtual void imageCropViewDidCancel(ImageCropView* picker) = 0;
};
