#pragma once
// How a worker thread runs something on the owner thread (the window's, the print service's)
// and waits for it. Unlike a plain blocking queued call, a closed gate releases at once every
// waiting worker whose call has not begun and runs nothing more, so the owner can join its
// workers while they are trying to reach it. A call that has begun is waited for to its end.
#include <QObject>
#include <functional>
#include <memory>

class CWindowCallGate {
public:
    explicit CWindowCallGate(QObject* pContext);
    ~CWindowCallGate();
    CWindowCallGate(const CWindowCallGate&) = delete;
    CWindowCallGate& operator=(const CWindowCallGate&) = delete;

    // Runs fn on the context's thread (directly when already there) and waits until it has
    // run. False when the gate is or gets closed first: fn then never runs.
    bool Call(const std::function<void()>& fn);

    // Runs fn on the context's thread later, without waiting (from any thread, the context's own
    // included); what the caller wrote before is ordered before fn for ThreadSanitizer too.
    static void Post(QObject* pContext, std::function<void()> fn);

    // Window thread: pending and later calls return false at once.
    void Close();
    bool IsClosed() const;

private:
    struct Shared;
    QObject* m_pContext;
    std::shared_ptr<Shared> m_pShared;
};
