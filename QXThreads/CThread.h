#pragma once

#include <pthread.h>
#include <string>

namespace QX_Thread {

// A platform thread wrapped in an object with three hooks: prepare (on the starting thread),
// initialize and run (on the new thread). The object must outlive its thread: owners join
// it before deleting the object, or keep the object for the life of the process.
class CThread {
public:
    CThread();
    // Frees the attributes; neither joins nor detaches the thread.
    virtual ~CThread();

    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Calls prepare, then creates the thread, which calls initialize and run(argument).
    void start(void* argument);
    // Waits for the thread to end; the exit value (what run returned) goes to exitValue
    // unless it is null.
    void join(void** exitValue = nullptr);
    // Names the calling thread (the platform names only the current thread, so a thread
    // names itself from its body). The whole name is kept for the logger; the kernel, which
    // holds 15 characters, gets a truncated copy, so a long name never fails.
    void setName(const std::string& name);
    // Takes effect only when called before start.
    void setDetachState(int detachState);

protected:
    virtual void prepare();
    virtual void initialize() = 0;
    virtual void* run(void* argument) = 0;

    static void* threadMain(void* thread);
    void createAttributes();

private:
    pthread_t handle;
    pthread_attr_t* attributes;
    void* startArgument;
};

} // namespace QX_Thread
