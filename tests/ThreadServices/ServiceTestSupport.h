#pragma once

// Small fakes and waits shared by the service tests.

#include "QXThreads/CException.h"
#include "ThreadServices/CServiceMessage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace ServiceTestSupport {

// Generous: the suite also runs on a loaded two-core machine under sanitizers.
const std::chrono::seconds patience(20);

// Waits (without a fixed sleep) until the condition holds; false when it never did.
inline bool waitUntil(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A gate one thread waits at until another opens it.
class CLatch {
public:
    void open() {
        std::lock_guard<std::mutex> lock(mutex);
        opened = true;
        condition.notify_all();
    }
    bool wait() {
        std::unique_lock<std::mutex> lock(mutex);
        return condition.wait_for(lock, patience, [this] { return opened; });
    }
    bool isOpen() {
        std::lock_guard<std::mutex> lock(mutex);
        return opened;
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool opened = false;
};

inline const char countedMessageText[] = "CountedMessage";

// A message of a kind of its own that counts its deletions.
class CCountedMessage : public CServiceMessage {
public:
    static inline const char* const TYPE = countedMessageText;

    explicit CCountedMessage(std::atomic<int>* deletions, int label = 0)
        : CServiceMessage(TYPE), deletions(deletions), label(label) {}
    ~CCountedMessage() override {
        if (deletions != nullptr) {
            ++*deletions;
        }
    }

    // Copies carry the label and count into the same counter.
    CServiceMessage* replicate() const override {
        CCountedMessage* copy = new CCountedMessage(deletions, label);
        copy->copied = true;
        return copy;
    }

    std::atomic<int>* deletions;
    int label;
    bool copied = false;
};

// Every message of an exception, one per line.
inline std::string allMessages(const QX_Common::CException& exception) {
    std::ostringstream text;
    exception.printMessages(text);
    return text.str();
}

} // namespace ServiceTestSupport

#include "ThreadServices/CService.h"
#include "ThreadServices/CServicePerformAction.h"
#include "ThreadServices/CSocketAddress.h"

namespace ServiceTestSupport {

// Runs the body on the service's thread and waits until it has run.
inline void runOnWorker(CService& service, std::function<void()> body) {
    struct CBody {
        std::function<void()> function;
        void run() { function(); }
    } holder{std::move(body)};
    service.performAction(new CAction<CBody>(&holder, &CBody::run), true);
}

// Keeps a service's worker busy in an action until the test lets it go, so that messages,
// descriptor events or a stop can be lined up behind it.
class CWorkerBlocker {
public:
    // Hands the blocking action to the service; true once the worker is inside it.
    bool occupy(CService& service) {
        service.performAction(new CAction<CWorkerBlocker>(this, &CWorkerBlocker::run));
        return busy.wait();
    }
    void release() { released.open(); }
    // True once the blocking action has run to its end.
    bool hasFinished() const { return finished.load(); }

private:
    void run() {
        busy.open();
        released.wait();
        finished = true;
    }

    CLatch busy;
    CLatch released;
    std::atomic<bool> finished{false};
};

inline CSocketAddress loopback(unsigned short port) {
    CSocketAddress address;
    address.setIp("127.0.0.1");
    address.setPort(port);
    return address;
}

} // namespace ServiceTestSupport
