#pragma once

#include "QXThreads/CRefCountedObject.h"

#include <cstdint>

// Deferred calls ("actions") that let any thread have a method run on a service's own
// thread. An action is reference counted and created with count 0: the message or
// timed-action record that carries it adopts it with the first retain, and the last
// release deletes it.

// Stands for the absence of a parameter.
struct __ActionVoidParameter {};

class CActionBase : public CRefCountedObject {
public:
    CActionBase();
    ~CActionBase() override;

    // Runs the deferred call; the result of methods without one is 0.
    virtual int32_t perform() = 0;

    // The first step of every perform: an action that is not multi-fire runs once only.
    // A second run is a programming error and stops the process.
    void assertCallable();

    bool isCalled() const { return called; }
    bool isMultiFire() const { return multiFire; }
    void setMultiFire(bool value) { multiFire = value; }

protected:
    bool called;
    bool multiFire;
};

// An action with one reference-counted parameter, a pointer type P. The action holds a
// reference on the parameter until it has been performed.
template <class P> class CActionTypedBase : public CActionBase {
public:
    ~CActionTypedBase() override { clearParameter(); }

    // A null parameter is ignored; setting the held object again keeps it alive.
    void setParameter(P value) {
        if (value == nullptr) {
            return;
        }
        value->refRetain();
        clearParameter();
        parameter = value;
    }
    P getParameter() const { return parameter; }

protected:
    void clearParameter() {
        P held = parameter;
        parameter = nullptr;
        if (held != nullptr) {
            held->refRelease();
        }
    }

    P parameter = nullptr;
};

template <> class CActionTypedBase<__ActionVoidParameter> : public CActionBase {
protected:
    void clearParameter() {}
};

// A deferred call of one member function of a T. Exactly one of the four slots is filled:
// no result or a signed 32-bit result, with or without the parameter. The target is not
// retained: its owner keeps it alive until the action has run.
template <class T, class P = __ActionVoidParameter> class CAction : public CActionTypedBase<P> {
public:
    typedef void (T::*Method1)();
    typedef void (T::*Method2)(P);
    typedef int32_t (T::*Method3)();
    typedef int32_t (T::*Method4)(P);

    CAction(T* target, Method1 method, P parameter) : target(target), method1(method) {
        this->setParameter(parameter);
    }
    CAction(T* target, Method2 method, P parameter) : target(target), method2(method) {
        this->setParameter(parameter);
    }
    CAction(T* target, Method3 method, P parameter) : target(target), method3(method) {
        this->setParameter(parameter);
    }
    CAction(T* target, Method4 method, P parameter) : target(target), method4(method) {
        this->setParameter(parameter);
    }

    // Calls the first filled slot; the parameter is released afterwards, also when the
    // method throws, so a multi-fire action hands null from its second run on.
    int32_t perform() override {
        this->assertCallable();
        struct ParameterRelease {
            CAction* action;
            ~ParameterRelease() { action->clearParameter(); }
        } release{this};
        P value = this->parameter;
        if (method1 != nullptr) {
            (target->*method1)();
            return 0;
        }
        if (method2 != nullptr) {
            (target->*method2)(value);
            return 0;
        }
        if (method3 != nullptr) {
            return (target->*method3)();
        }
        if (method4 != nullptr) {
            return (target->*method4)(value);
        }
        return 0;
    }

private:
    T* target;
    Method1 method1 = nullptr;
    Method2 method2 = nullptr;
    Method3 method3 = nullptr;
    Method4 method4 = nullptr;
};

template <class T> class CAction<T, __ActionVoidParameter> : public CActionTypedBase<__ActionVoidParameter> {
public:
    typedef void (T::*Method1)();
    typedef int32_t (T::*Method3)();

    CAction(T* target, Method1 method) : target(target), method1(method) {}
    CAction(T* target, Method3 method) : target(target), method3(method) {}

    int32_t perform() override {
        assertCallable();
        if (method1 != nullptr) {
            (target->*method1)();
            return 0;
        }
        if (method3 != nullptr) {
            return (target->*method3)();
        }
        return 0;
    }

private:
    T* target;
    Method1 method1 = nullptr;
    Method3 method3 = nullptr;
};
