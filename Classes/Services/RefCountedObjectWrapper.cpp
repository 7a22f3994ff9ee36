#include "Classes/Services/RefCountedObjectWrapper.h"

#include "QXThreads/CRefCountedObject.h"

// The one reference all copies of a wrapper share.
class RefCountedObjectWrapper::Reference {
public:
    explicit Reference(CRefCountedObject* object) : held(object) { held->refRetain(); }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;
    ~Reference() { held->refRelease(); }

    CRefCountedObject* const held;
};

RefCountedObjectWrapper::RefCountedObjectWrapper(CRefCountedObject* object) {
    if (object) {
        reference = std::make_shared<const Reference>(object);
    }
}

const CRefCountedObject* RefCountedObjectWrapper::object() const {
    return reference ? reference->held : nullptr;
}
