#include "QXAudio/CAudioStreamBasicDescription.h"

CAudioStreamBasicDescription::CAudioStreamBasicDescription() : description{} {}
