#pragma once

#include "ThreadServices/CServiceMessage.h"

class CActionBase;

// The message of kind "PerformAction": a symmetric service performs its action on its
// worker thread. The message holds a reference on the action.
class CPerformActionMessage : public CServiceMessage {
public:
    explicit CPerformActionMessage(CActionBase* action);
    ~CPerformActionMessage() override;

    // Not retained for the caller.
    CActionBase* getAction() const { return action; }

private:
    CActionBase* action;
};
