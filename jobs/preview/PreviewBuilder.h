#pragma once
// Builds preview bitmaps in the background, one thread per request, one build at a time and in
// the order they were asked for. When a bitmap is ready and its job is the queue's first
// selected row, the queue gets a click on the window thread so that it shows the new picture.
// Showing pictures is left to the queue and the pane.
#include <QMetaObject>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "WindowCallGate.h"

class QObject;

// One request, owned by its thread; the path is copied in before the thread starts.
struct PreviewRequest {
    std::string strJobPath;
    std::uint64_t nTurn = 0; // builds run in the order of their turns
};

// Writes the bitmap of a job. fnStopped turns true when the builder shuts down; a long
// rendering should then give up. True when the bitmap was written.
using PreviewRenderFn = std::function<bool(const std::string& strJobPath, const std::string& strBitmapPath,
                                           const std::function<bool()>& fnStopped)>;

// The preview library's DataToBmp, stopping when asked.
bool RenderWithQuorra(const std::string& strJobPath, const std::string& strBitmapPath,
                      const std::function<bool()>& fnStopped);

class CPreviewBuilder {
public:
    // pWindow: an object of the window thread; fnFirstSelectedPath and fnClick run there.
    // fnFirstSelectedPath: the first column of the queue's first selected row, "" when none.
    // fnClick: the queue's own click handler.
    CPreviewBuilder(QObject* pWindow, std::string strHome, std::function<std::string()> fnFirstSelectedPath,
                    std::function<void()> fnClick, PreviewRenderFn fnRender = RenderWithQuorra);
    ~CPreviewBuilder();
    CPreviewBuilder(const CPreviewBuilder&) = delete;
    CPreviewBuilder& operator=(const CPreviewBuilder&) = delete;

    // Starts a build thread for the job; nothing after Shutdown. Any thread.
    void Start(const std::string& strJobPath);

    // Window thread: stops waiting and running builds (their bitmaps are not written),
    // releases a thread waiting to click, and joins every thread. Call it before the queue
    // window goes.
    void Shutdown();

    // Builds started and not yet ended.
    int PendingCount() const;

private:
    struct CBuild {
        std::thread thread;
        std::atomic<bool> bDone{false};
    };

    void PreviewBuildThread(PreviewRequest request);
    void JoinFinished(); // m_csBuilds held

    const std::string m_strHome;
    const std::function<std::string()> m_fnFirstSelectedPath;
    const std::function<void()> m_fnClick;
    const PreviewRenderFn m_fnRender;
    CWindowCallGate m_gate;
    QMetaObject::Connection m_connWindowGone;

    mutable std::mutex m_csBuilds;
    std::condition_variable m_cvTurn;
    std::list<std::unique_ptr<CBuild>> m_listBuilds;
    std::uint64_t m_nNextTurn = 0;
    std::uint64_t m_nServing = 0;
    bool m_bShutDown = false;
    std::atomic<bool> m_bStop{false};
};
