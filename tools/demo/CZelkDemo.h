#pragma once

#include "tools/testplatform/CSocialWebServices.h"
#include "tools/testplatform/CTestPlatform.h"

#include <functional>
#include <memory>

class ZelkAppDelegate;

// The app against the loopback test platform in one process, for a first look: the platform
// with its participant "echo" on the default frequency, its web API, Facebook and Twitter, the
// settings store pointed at them (host, port, CA; the web API and the web site's pages; the
// social services' addresses; tips off), and the app launched and signed in as a guest by
// pressing the start page's guest button and the guest page's accept. The caller gives the app
// fresh settings folders (XDG_CONFIG_HOME, XDG_DATA_HOME, ZELK_HOME) before the first use of the
// settings store. Main thread.
class CZelkDemo {
public:
    explicit CZelkDemo(TestPlatform::CPlatformOptions options = defaultOptions());
    ~CZelkDemo();
    CZelkDemo(const CZelkDemo&) = delete;
    CZelkDemo& operator=(const CZelkDemo&) = delete;

    // The platform as the demo runs it: the participant "echo" greets every 30 s.
    static TestPlatform::CPlatformOptions defaultOptions();

    // Starts the platform, launches the app and signs in as a guest; false when the launch failed.
    // beforeLaunch runs once the delegate exists, before it launches (a program installs the web
    // page's presenters there).
    bool start(const std::function<void(ZelkAppDelegate&)>& beforeLaunch = nullptr);

    ZelkAppDelegate* delegate() const { return appDelegate.get(); }
    TestPlatform::CTestPlatform& platform() { return testPlatform; }
    // The platform's Facebook and Twitter, which the app's settings point at.
    TestPlatform::CSocialWebServices& socialServices() { return social; }

private:
    TestPlatform::CTestPlatform testPlatform;
    TestPlatform::CSocialWebServices social{testPlatform};
    std::unique_ptr<ZelkAppDelegate> appDelegate;
};
