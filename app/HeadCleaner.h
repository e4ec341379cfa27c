#pragma once
// Runs head cleanings on a worker thread, strictly one at a time: a request while one runs is
// dropped, not queued. The worker is kept and joined, so it never outlives its owner.
#include <atomic>
#include <functional>
#include <semaphore>
#include <thread>

class CHeadCleaner {
public:
    explicit CHeadCleaner(std::function<void()> fnCleanCycle);
    ~CHeadCleaner();
    CHeadCleaner(const CHeadCleaner&) = delete;
    CHeadCleaner& operator=(const CHeadCleaner&) = delete;

    // Starts a cleaning unless one runs; true when this call started one.
    bool Start();
    bool IsBusy() const { return m_bBusy.load(); }
    // Waits for a running cleaning to end.
    void Wait();

private:
    std::function<void()> m_fnCleanCycle;
    std::binary_semaphore m_token{1};
    std::atomic<bool> m_bBusy{false};
    std::thread m_worker;
};
