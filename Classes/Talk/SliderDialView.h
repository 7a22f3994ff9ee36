#pragma once

#include "Classes/Services/ViewTimer.h"
#include "Classes/Talk/SliderDialViewDelegate.h"
#include "Classes/Talk/SliderScrollView.h"

#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <cstdint>

class QLabel;
class QParallelAnimationGroup;

// A recessed end button of the dial: reports its press, its release and a second press in quick
// succession (the double-click) as signals; draws its image and nothing else.
class SliderEndButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SliderEndButton(QWidget* parent = nullptr);
    void setImage(const QPixmap& image);

Q_SIGNALS:
    void repeatedPress();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QPixmap image;
};

// The tuning dial: a strip of ridges dragged like a thumb wheel between two recessed buttons.
// It turns the strip's movement into whole steps for its delegate; a 2.0 s rest on the strip
// locks or unlocks it for the public state. Main thread.
class SliderDialView : public QWidget, public SliderDial, private SliderScrollViewDelegate {
    Q_OBJECT
public:
    // The dial with its frame (in its parent's coordinates).
    explicit SliderDialView(const QRect& frame, QWidget* parent = nullptr);
    ~SliderDialView() override;

    std::int32_t sliderSteps() const { return sliderStepsValue; }
    void setSliderSteps(std::int32_t value) { sliderStepsValue = value; }

    // Moves the strip by the steps with the scroll animation; the steps are reported as it
    // moves (those beyond the strip's ends at once), then sliderRotationStopped.
    void animateToOffset(std::int32_t steps) override;

    bool locked() const;
    void setLocked(bool value);
    // The public state: the user's own lock holds again.
    void switchToPublic();
    // A whisper state: always free to turn; the user's lock is kept for the public state.
    void switchToWhisper();
    bool publicLocked() const { return publicLockedValue; }

    SliderDialViewDelegate* delegate() const { return delegateValue; }
    void setDelegate(SliderDialViewDelegate* value);

    SliderScrollView* scrollView() const { return scrollViewValue; }
    SliderEndButton* leftButton() const { return leftButtonValue; }
    SliderEndButton* rightButton() const { return rightButtonValue; }
    QRect ltButtonFrame() const { return ltButtonFrameValue; }
    QRect rtButtonFrame() const { return rtButtonFrameValue; }
    int sliderWidth() const { return sliderWidthValue; }
    int sliderHeight() const { return sliderHeightValue; }
    std::int32_t currentStep() const { return currentStepValue; }
    bool touchStateDown() const { return touchStateDownValue; }

private:
    // The strip's reports.
    void sliderScrollViewLongPressed() override;
    void scrollViewDidScroll() override;
    void scrollViewWillBeginDragging() override;
    void scrollViewDidEndDragging(bool willDecelerate) override;
    void scrollViewDidEndDecelerating() override;
    void scrollViewDidEndScrollingAnimation() override;

    void recenter();
    void buttonDown(ViewTimer& timer, bool left);
    void buttonRepeated(ViewTimer& timer, bool left);

    SliderScrollView* scrollViewValue = nullptr;
    QLabel* gradient = nullptr;
    SliderEndButton* leftButtonValue = nullptr;
    SliderEndButton* rightButtonValue = nullptr;
    QRect ltButtonFrameValue;
    QRect rtButtonFrameValue;
    ViewTimer ltbuttonTimer;
    ViewTimer rtbuttonTimer;
    int sliderWidthValue = 0;
    int sliderHeightValue = 0;
    std::int32_t sliderStepsValue = 6;
    std::int32_t currentStepValue = 0;
    bool touchStateDownValue = false;
    bool publicLockedValue = false;
    SliderDialViewDelegate* delegateValue = nullptr;
    QPointer<QParallelAnimationGroup> lockAnimation;
};
