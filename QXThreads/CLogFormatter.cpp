/*
 * Out-of-line virtual destructor, so formatters can be deleted through the base type.
 */
#include "QXThreads/CLogFormatter.h"

CLogFormatter::~CLogFormatter() = default;
