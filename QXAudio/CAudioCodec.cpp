#include "QXAudio/CAudioCodec.h"

CAudioCodec::~CAudioCodec() = default;
