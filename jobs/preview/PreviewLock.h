#pragma once
// The lock types of the preview builder, and the one process-wide preview lock that lets only
// one bitmap be built at a time (the renderer is never entered twice at once).
#include <mutex>

class Lockable {
public:
    virtual ~Lockable() = default;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

class LocalMutex : public Lockable {
public:
    LocalMutex() = default;
    LocalMutex(const LocalMutex&) = delete;
    LocalMutex& operator=(const LocalMutex&) = delete;

    void Lock() override { m_cs.lock(); }
    void Unlock() override { m_cs.unlock(); }

private:
    std::mutex m_cs;
};

// Holds a Lockable for its own lifetime.
class AutoLock {
public:
    explicit AutoLock(Lockable& lock) : m_lock(lock) { m_lock.Lock(); }
    ~AutoLock() { m_lock.Unlock(); }
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;

private:
    Lockable& m_lock;
};

// Held by every build thread for its whole run. Never taken on the window thread: a builder
// holding it waits for the window thread to handle its click.
LocalMutex& GetPreviewLock();
