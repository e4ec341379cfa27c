#pragma once
// CWritebackThread: starts the writeback of file ranges on a thread of its own, so that the thread
// that writes the bytes only copies them. It does not wait for the disk; whoever needs the data
// on disk syncs it. Handles given to it are closed by it, after their last range, so a handle's
// number cannot be taken by another file while a range of the first still waits.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

class CWritebackThread {
public:
    CWritebackThread() = default;
    // Starts what still waits, closes the handles, ends the thread.
    ~CWritebackThread();
    CWritebackThread(const CWritebackThread&) = delete;
    CWritebackThread& operator=(const CWritebackThread&) = delete;

    // The writeback of n bytes of fd from nOffset, without waiting for it.
    void Start(int fd, std::int64_t nOffset, std::int64_t n);
    // Closes fd once the ranges given before are started.
    void Close(int fd);

private:
    struct SItem {
        int fd;
        std::int64_t nOffset;
        std::int64_t n; // below 0: close the handle
    };
    void Add(const SItem& item);
    static void Do(const SItem& item);
    void Run();

    std::mutex m_mutex; // guards the three below
    std::condition_variable m_cv;
    std::deque<SItem> m_items;
    bool m_bEnd = false;
    std::thread m_thread;   // started with the first item
    bool m_bInline = false; // no thread could be made: the items are done at once
};
