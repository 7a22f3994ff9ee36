#pragma once

#include "Rpc/CRpcTypedCallback.h"

class CRpcClientHandle;

// Delivers a call's result to a plain function with a context pointer (not retained).
template <class T> class CRpcStaticNotificationCallback : public CRpcTypedCallback<T> {
public:
    typedef void (*Function)(T* response, const CRpcClientHandle* handle, void* context);

    CRpcStaticNotificationCallback(Function function, void* context) : function(function), context(context) {}

    void invoke(CRpcClientHandle* handle) override {
        if (function != nullptr)
            function(this->response, handle, context);
    }

private:
    Function function;
    void* context;
};
