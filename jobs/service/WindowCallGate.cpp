#include "WindowCallGate.h"

#include <QThread>
#include <condition_variable>
#include <mutex>

namespace {

// Debian's Qt is not built with ThreadSanitizer, so the lock of Qt's event queue is invisible to
// it. A worker posts its call holding this lock and the window thread takes it before it touches
// the call: what the worker wrote before posting is then ordered before fn for the sanitizer
// too, and so are the posts of several workers. A post takes microseconds; one lock serves all.
std::mutex g_postMutex;

} // namespace

struct CWindowCallGate::Shared {
    std::mutex mutex;
    std::condition_variable cv;
    bool bClosed = false;
};

CWindowCallGate::CWindowCallGate(QObject* pContext)
    : m_pContext(pContext), m_pShared(std::make_shared<Shared>()) {}

CWindowCallGate::~CWindowCallGate() {
    Close();
}

bool CWindowCallGate::Call(const std::function<void()>& fn) {
    if (QThread::currentThread() == m_pContext->thread()) {
        if (IsClosed())
            return false;
        fn();
        return true;
    }
    struct Pending {
        bool bStarted = false; // fn has begun: a Close from now on waits for its end
        bool bDone = false;
        std::function<void()> fn;
    };
    auto pending = std::make_shared<Pending>();
    pending->fn = fn;
    std::shared_ptr<Shared> shared = m_pShared;
    // Held from the check to the wait: a Close on the window thread comes before the post or
    // after this worker waits, never in between.
    std::unique_lock lock(shared->mutex);
    if (shared->bClosed)
        return false;
    {
        std::lock_guard post(g_postMutex);
        QMetaObject::invokeMethod(
            m_pContext,
            [shared, pending] {
                { std::lock_guard post(g_postMutex); }
                {
                    std::lock_guard lock(shared->mutex);
                    if (shared->bClosed)
                        return;
                    pending->bStarted = true;
                }
                pending->fn();
                std::lock_guard lock(shared->mutex);
                pending->bDone = true;
                shared->cv.notify_all();
            },
            Qt::QueuedConnection);
    }
    // A call that has begun runs to its end on the owner thread, whatever closes meanwhile; the
    // worker must not go on (and free what fn refers to) before it has.
    shared->cv.wait(lock, [&] { return pending->bDone || (shared->bClosed && !pending->bStarted); });
    return pending->bDone;
}

void CWindowCallGate::Post(QObject* pContext, std::function<void()> fn) {
    auto pFn = std::make_shared<std::function<void()>>(std::move(fn));
    std::lock_guard post(g_postMutex);
    QMetaObject::invokeMethod(
        pContext,
        [pFn] {
            { std::lock_guard post(g_postMutex); }
            (*pFn)();
        },
        Qt::QueuedConnection);
}

void CWindowCallGate::Close() {
    std::lock_guard lock(m_pShared->mutex);
    m_pShared->bClosed = true;
    m_pShared->cv.notify_all();
}

bool CWindowCallGate::IsClosed() const {
    std::lock_guard lock(m_pShared->mutex);
    return m_pShared->bClosed;
}
