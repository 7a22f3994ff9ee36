#pragma once

#include "Rpc/CRpcCallback.h"

// A callback that holds the typed response of its call: the wrapper of the rpc's result, or
// any wrapper when T is CRefCountedObject. The response is retained from the moment the
// dispatcher stores it until the callback is destroyed.
template <class T> class CRpcTypedCallback : public CRpcCallback {
public:
    ~CRpcTypedCallback() override {
        if (response != nullptr)
            response->refRelease();
    }

    T* getResponse() const { return response; }
    void setResponse(T* value) {
        if (value != nullptr)
            value->refRetain();
        T* previous = response;
        response = value;
        if (previous != nullptr)
            previous->refRelease();
    }

protected:
    T* response = nullptr;
};
