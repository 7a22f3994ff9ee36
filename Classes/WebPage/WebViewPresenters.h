#pragma once

class ZelkAppDelegate;

// What the in-app web page's library gives the app: Facebook's login and dialog pages, the talk
// screen's in-app pages (the activation help, a push's page), its support screen and the
// settings' root menu, all of which open pages of the web engine. Installed once, before the
// delegate launches, by every program that links the library. Main thread.
namespace WebViewPresenters {

void install(ZelkAppDelegate& delegate);

} // namespace WebViewPresenters
