#include "WritebackThread.h"

#include <fcntl.h>
#include <pthread.h>
#include <system_error>
#include <unistd.h>

CWritebackThread::~CWritebackThread() {
    {
        std::lock_guard lock(m_mutex);
        m_bEnd = true;
    }
    m_cv.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void CWritebackThread::Start(int fd, std::int64_t nOffset, std::int64_t n) {
    if (n > 0)
        Add({fd, nOffset, n});
}

void CWritebackThread::Close(int fd) {
    if (fd >= 0)
        Add({fd, 0, -1});
}

void CWritebackThread::Add(const SItem& item) {
    bool bInline = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable() && !m_bInline) {
            try {
                m_thread = std::thread(&CWritebackThread::Run, this);
            } catch (const std::system_error&) {
                m_bInline = true; // out of threads: the writer starts its own writeback
            }
        }
        if (!m_bInline) {
            // The next range of the same file joins the one waiting: one call for both.
            SItem* pLast = m_items.empty() ? nullptr : &m_items.back();
            if (pLast && item.n > 0 && pLast->fd == item.fd && pLast->n > 0 &&
                pLast->nOffset + pLast->n == item.nOffset)
                pLast->n += item.n;
            else
                m_items.push_back(item);
        }
        bInline = m_bInline;
    }
    if (bInline)
        Do(item);
    else
        m_cv.notify_one();
}

void CWritebackThread::Do(const SItem& item) {
    if (item.n < 0) {
        ::close(item.fd);
        return;
    }
    // A hint: a failure shows again in the sync that makes the data durable.
    ::sync_file_range(item.fd, off_t(item.nOffset), off_t(item.n), SYNC_FILE_RANGE_WRITE);
}

void CWritebackThread::Run() {
    pthread_setname_np(pthread_self(), "vantrel-wback");
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [this] { return m_bEnd || !m_items.empty(); });
        if (m_items.empty())
            return; // m_bEnd, nothing left
        const SItem item = m_items.front();
        m_items.pop_front();
        lock.unlock();
        Do(item);
        lock.lock();
    }
}
