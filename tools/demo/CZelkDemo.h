#pragma once

#include "tools/testplatform/CTestPlatform.h"

#include <memory>

class ZelkAppDelegate;

// The app against the loopback test platform in one process, for a first look: the platform
// with its participant "echo" on the default frequency, the settings store pointed at it (host,
// port, CA; tips off), and the app launched and signed in as a guest by pressing the start
// page's guest button and the guest page's accept. The caller gives the app fresh settings
// folders (XDG_CONFIG_HOME, XDG_DATA_HOME, ZELK_HOME) before the first use of the settings
// store. Main thread.
class CZelkDemo {
public:
    explicit CZelkDemo(TestPlatform::CPlatformOptions options = defaultOptions());
    ~CZelkDemo();
    CZelkDemo(const CZelkDemo&) = delete;
    CZelkDemo& operator=(const CZelkDemo&) = delete;

    // The platform as the demo runs it: the participant "echo" greets every 30 s.
    static TestPlatform::CPlatformOptions defaultOptions();

    // Starts the platform, launches the app and signs in as a guest; false when the launch failed.
    bool start();
    // The platform alone, ahead of start() (which then finds it running), so that the app's own
    // launch can be timed apart from the platform's (its CA and keys are made at its start).
    void startPlatform();

    ZelkAppDelegate* delegate() const { return appDelegate.get(); }
    TestPlatform::CTestPlatform& platform() { return testPlatform; }

private:
    TestPlatform::CTestPlatform testPlatform;
    std::unique_ptr<ZelkAppDelegate> appDelegate;
    bool platformStarted = false;
};
