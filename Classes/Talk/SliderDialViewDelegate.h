#pragma once

#include <cstdint>

// What a receiver of the tuning dial's events may ask of the dial: to move its strip by a
// number of steps with an animation, the steps being reported as the strip moves and the rest
// after it.
class SliderDial {
public:
    virtual ~SliderDial() = default;
    virtual void animateToOffset(std::int32_t steps) = 0;
};

// The receiver of the tuning dial's events, all on the main thread.
class SliderDialViewDelegate {
public:
    virtual ~SliderDialViewDelegate() = default;

    // The user starts dragging the strip.
    virtual void sliderTouchDown() = 0;
    // The finger lifts and the strip does not coast on.
    virtual void sliderTouchUp() = 0;
    // The strip comes to rest after coasting or after a move asked for.
    virtual void sliderRotationStopped() = 0;
    // Whole steps have passed; positive when the strip moves to the right.
    virtual void sliderOffsetChange(std::int32_t steps) = 0;
    // The second touch of a double tap on an end button.
    virtual void sliderLeftButtonTapped(SliderDial* dial) = 0;
    // An end button held for 2 s.
    virtual void sliderLeftButtonLongPressed(SliderDial* dial) = 0;
    virtual void sliderRightButtonTapped(SliderDial* dial) = 0;
    virtual void sliderRightButtonLongPressed(SliderDial* dial) = 0;
    // The receiver is replaced while a drag is in progress. Optional: nothing by default.
    virtual void sliderTouchCanceled() {}
};
