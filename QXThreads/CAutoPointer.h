#pragma once

// Scoped single owner used on the stack while an object (or array) is built and handed
// over: the end of the scope deletes it unless release() said that ownership has passed on.
template <class T> class CAutoPointer {
public:
    CAutoPointer(T* pointer, bool isArray) : pointer(pointer), isArray(isArray) {}
    ~CAutoPointer() { dispose(); }

    CAutoPointer(const CAutoPointer&) = delete;
    CAutoPointer& operator=(const CAutoPointer&) = delete;

    T* get() const { return pointer; }

    // Ownership has passed to someone else; the holder will not delete the object.
    void release() { released = true; }

    void dispose() {
        if (released) {
            return;
        }
        if (isArray) {
            delete[] pointer;
        } else {
            delete pointer;
        }
        pointer = nullptr;
    }

private:
    T* pointer;
    bool released = false;
    bool isArray;
};
