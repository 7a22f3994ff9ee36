#pragma once

// A screen of a modal navigation that wants to hear when another screen is about to cover it
// or replace it.
class NavigationAwareDelegate {
public:
    virtual ~NavigationAwareDelegate() = default;
    virtual void navigationAwareWillDisappear() {}
};
