#pragma once

#include <QtCore/QString>

// Writes one diagnostic line of the app to standard error, whole and unchanged (the message is
// text, never a format), and to the process logger at "DBG", which stamps it with the time and
// the calling thread. When standard error is the file standard output goes to (a terminal, or one
// log file for both), the logger's line is the only one written there. Any thread.
void appLog(const QString& message);

// The client's thread start and end hooks. The wrappers that callbacks create on the client's
// threads are freed by reference counting, so there is no scope to open or close: the start
// hook returns null and the end hook does nothing.
void* createAutoreleasePool();
void releaseAutoreleasePool(void* pool);
