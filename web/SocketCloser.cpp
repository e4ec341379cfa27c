/*
 * Hands descriptors to one background thread through a list guarded by a mutex. The thread starts
 * with the first Close and is joined when the program's static objects are destroyed.
 */
#include "SocketCloser.h"

#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class CCloserThread {
public:
    CCloserThread() {
        try {
            // A failure to start leaves m_thread not joinable, which is what makes Close fall back
            // to closing in the caller's thread.
            m_thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
        }
    }
    ~CCloserThread() {
        {
            std::lock_guard lock(m_mutex);
            m_bStop = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }
    void Close(int nFd) {
        if (!m_thread.joinable()) {
            ::close(nFd);
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_fds.push_back(nFd);
        }
        m_wake.notify_one();
    }

private:
    void Run() {
        pthread_setname_np(pthread_self(), "vantrel-close");
        std::vector<int> fds;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_bStop || !m_fds.empty(); });
            // Taking the whole list lets the closing run unlocked, so callers of Close never wait
            // for the kernel.
            fds.swap(m_fds);
            const bool bStop = m_bStop;
            lock.unlock();
            for (const int nFd : fds)
                ::close(nFd);
            fds.clear();
            lock.lock();
            // Stops only with the list empty, so descriptors queued before the end are still
            // closed.
            if (bStop && m_fds.empty())
                return;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<int> m_fds;
    bool m_bStop = false;
    std::thread m_thread;
};

} // namespace

void CSocketCloser::Close(int nFd) {
    static CCloserThread closer;
    closer.Close(nFd);
}
