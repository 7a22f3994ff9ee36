#pragma once

// The web engine's start, kept for the first page. Its pages draw in contexts that share the
// program's global drawing context, which must be in place before the QApplication is made;
// the context itself (a software renderer with its compiler on most desktops: tens of MB) is
// made only when the first page opens. Main thread.
namespace WebEngineStart {

// Before the QApplication: the page's schemes, and the global context in place but not made.
void beforeApplication();

// Before a page's view is made: makes the global context if it is not made yet.
void beforeFirstPage();

} // namespace WebEngineStart
