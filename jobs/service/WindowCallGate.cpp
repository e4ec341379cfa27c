#include "WindowCallGate.h"

#include <QThread>
#include <condition_variable>
#include <mutex>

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
        bool bDone = false;
        std::function<void()> fn;
    };
    auto pending = std::make_shared<Pending>();
    pending->fn = fn;
    std::shared_ptr<Shared> shared = m_pShared;
    QMetaObject::invokeMethod(
        m_pContext,
        [shared, pending] {
            {
                std::lock_guard lock(shared->mutex);
                if (shared->bClosed)
                    return;
            }
            pending->fn();
            std::lock_guard lock(shared->mutex);
            pending->bDone = true;
            shared->cv.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(shared->mutex);
    shared->cv.wait(lock, [&] { return pending->bDone || shared->bClosed; });
    return pending->bDone;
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
