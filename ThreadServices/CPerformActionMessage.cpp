#include "ThreadServices/CPerformActionMessage.h"

#include "ThreadServices/CServicePerformAction.h"

CPerformActionMessage::CPerformActionMessage(CActionBase* action)
    : CServiceMessage(TYPE_PERFORM_ACTION), action(action) {
    action->refRetain();
}

CPerformActionMessage::~CPerformActionMessage() {
    action->refRelease();
}
