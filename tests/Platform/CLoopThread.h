#pragma once

#include "Platform/CEventLoop.h"

#include <future>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <type_traits>
#include <unistd.h>

// Runs an event loop on a thread of its own for a test, and runs code on that thread on request.
class CLoopThread {
public:
    CLoopThread() {
        // An idle watch keeps the loop waiting between the steps of a test instead of finishing.
        m_idleFd = ::eventfd(0, EFD_CLOEXEC);
        m_loop.watch(m_idleFd, POLLIN, [](short) {});
        m_thread = std::thread([this] { m_loop.run(); });
    }

    ~CLoopThread() {
        m_loop.stop();
        m_thread.join();
        ::close(m_idleFd);
    }

    Platform::CEventLoop& loop() { return m_loop; }
    std::thread::id threadId() const { return m_thread.get_id(); }

    // Runs the function on the loop's thread and returns its result.
    template <class F> auto call(F function) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        std::promise<R> done;
        auto result = done.get_future();
        m_loop.post([&] {
            try {
                if constexpr (std::is_void_v<R>) {
                    function();
                    done.set_value();
                } else {
                    done.set_value(function());
                }
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        });
        return result.get();
    }

private:
    Platform::CEventLoop m_loop;
    int m_idleFd = -1;
    std::thread m_thread;
};
