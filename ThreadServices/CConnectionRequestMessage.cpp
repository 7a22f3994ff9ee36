#include "ThreadServices/CConnectionRequestMessage.h"

CConnectionRequestMessage::CConnectionRequestMessage(int kind)
    : CServiceMessage(TYPE_CONNECTION_REQUEST), kind(kind) {}
