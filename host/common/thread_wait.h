// The lock and the wake-up the tools' worker threads share: the standard
// ones, except on Windows, where the toolchain's std::mutex and
// std::condition_variable are winpthreads', which sleep and wake on kernel
// events (a call into the system for every wait and every wake, and under
// Wine a round trip to its server process). The system's own slim
// reader/writer lock and condition variable wait within the process when
// they can, as std::mutex does on Linux.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vesk::tool {

#if defined(_WIN32)

class WAIT_LOCK {
public:
    WAIT_LOCK() = default;
    WAIT_LOCK(const WAIT_LOCK&) = delete;
    WAIT_LOCK& operator=(const WAIT_LOCK&) = delete;

    void lock() { AcquireSRWLockExclusive(&lock_); }
    void unlock() { ReleaseSRWLockExclusive(&lock_); }
    SRWLOCK* native_handle() { return &lock_; }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};

class WAKE {
public:
    WAKE() = default;
    WAKE(const WAKE&) = delete;
    WAKE& operator=(const WAKE&) = delete;

    void notify_all() { WakeAllConditionVariable(&condition_); }

    void wait(std::unique_lock<WAIT_LOCK>& lock) {
        SleepConditionVariableSRW(&condition_, lock.mutex()->native_handle(), INFINITE, 0);
    }
    template <class READY>
    void wait(std::unique_lock<WAIT_LOCK>& lock, READY ready) {
        while (!ready()) wait(lock);
    }
    // Whether `ready` held before `timeout` passed.
    template <class REP, class PERIOD, class READY>
    bool wait_for(std::unique_lock<WAIT_LOCK>& lock, const std::chrono::duration<REP, PERIOD>& timeout,
                  READY ready) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (!ready()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= until) return false;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
            SleepConditionVariableSRW(&condition_, lock.mutex()->native_handle(),
                                      static_cast<DWORD>(std::min<decltype(left)>(left, 0x7FFFFFFF)), 0);
        }
        return true;
    }

private:
    CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

#else

using WAIT_LOCK = std::mutex;
using WAKE = std::condition_variable;

#endif

}  // namespace vesk::tool
