#pragma once

#include <string>

// The full name of the calling thread. The kernel keeps only 15 characters of a thread's
// name, so the whole name lives here, for the logger; the kernel gets a truncated copy.
namespace QX_Thread {

// The name given to setCurrentThreadName on this thread; until then the kernel's name.
std::string currentThreadName();
// Names the calling thread. A name the kernel cannot hold whole is cut for the kernel
// only; naming never fails.
void setCurrentThreadName(const std::string& fullName);
// The part of a name the kernel holds: up to the first NUL, at most 15 characters.
std::string kernelThreadName(const std::string& fullName);

} // namespace QX_Thread
