#include "HeadCleaner.h"

#include <chrono>

CHeadCleaner::CHeadCleaner(std::function<void()> fnCleanCycle) : m_fnCleanCycle(std::move(fnCleanCycle)) {}

CHeadCleaner::~CHeadCleaner() {
    Wait();
}

bool CHeadCleaner::Start() {
    if (!m_token.try_acquire_for(std::chrono::milliseconds(1)))
        return false; // a cleaning runs
    if (m_bBusy.load()) {
        m_token.release();
        return false;
    }
    if (m_worker.joinable())
        m_worker.join(); // the previous worker has given the token back and is ending
    m_bBusy = true;
    m_worker = std::thread([this] {
        m_fnCleanCycle();
        m_bBusy = false;
        m_token.release();
    });
    return true;
}

void CHeadCleaner::Wait() {
    if (m_worker.joinable())
        m_worker.join();
}
