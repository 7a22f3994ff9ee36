#pragma once

#include "QXThreads/CRefCountedObject.h"
#include "Rpc/CRpcTypedCallback.h"

class CRpcClientHandle;

// Delivers a call's result to a member function of an object (not retained), in one of two
// forms: (response, handle), or (response, handle, context) with a context that the callback
// retains until it is destroyed.
template <class O, class T> class CRpcObjectNotificationCallback : public CRpcTypedCallback<T> {
public:
    typedef void (O::*Method)(T* response, const CRpcClientHandle* handle);
    typedef void (O::*ContextMethod)(T* response, const CRpcClientHandle* handle, CRefCountedObject* context);

    CRpcObjectNotificationCallback(O* object, Method method, CRefCountedObject* context = nullptr)
        : object(object), method(method), contextMethod(nullptr), context(retained(context)) {}
    CRpcObjectNotificationCallback(O* object, ContextMethod method, CRefCountedObject* context)
        : object(object), method(nullptr), contextMethod(method), context(retained(context)) {}
    ~CRpcObjectNotificationCallback() override {
        if (context != nullptr)
            context->refRelease();
    }

    void invoke(CRpcClientHandle* handle) override {
        if (method != nullptr)
            (object->*method)(this->response, handle);
        else if (contextMethod != nullptr)
            (object->*contextMethod)(this->response, handle, context);
    }

private:
    static CRefCountedObject* retained(CRefCountedObject* object) {
        return object != nullptr ? object->refRetain() : nullptr;
    }

    O* object;
    Method method;
    ContextMethod contextMethod;
    CRefCountedObject* context;
};
