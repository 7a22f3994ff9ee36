#pragma once

#include <QtCore/QMetaType>

#include <memory>

class CRefCountedObject;

// Carries one reference to a core object (a call's handle, a response, a pushed update) from
// the client's threads to the main thread and into the screens' methods. Making a wrapper
// retains the object once; copies share that one reference, and the last copy to go releases
// it. A value type, so it travels in queued calls and signals; any thread.
class RefCountedObjectWrapper {
public:
    // Holds nothing.
    RefCountedObjectWrapper() = default;
    // Retains the object (null allowed).
    explicit RefCountedObjectWrapper(CRefCountedObject* object);

    static RefCountedObjectWrapper initWithObject(CRefCountedObject* object) {
        return RefCountedObjectWrapper(object);
    }
    // A wrapper freed when its last copy goes out of scope.
    static RefCountedObjectWrapper wrapperWithObject(CRefCountedObject* object) {
        return RefCountedObjectWrapper(object);
    }

    // The object, read-only; null when the wrapper holds nothing.
    const CRefCountedObject* object() const;
    // The object as the type the caller expects; null when it holds nothing or another type.
    template <class T>
    const T* objectAs() const {
        return dynamic_cast<const T*>(object());
    }

    explicit operator bool() const { return object() != nullptr; }

private:
    class Reference;
    std::shared_ptr<const Reference> reference;
};

Q_DECLARE_METATYPE(RefCountedObjectWrapper)
