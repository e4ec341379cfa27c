#pragma once
// Builds preview bitmaps in the background on one thread of its own, one build at a time and in
// the order they were asked for (a restored queue may ask for thousands at once). When a bitmap
// is ready and its job is the queue's first selected row, the queue gets a click on the window
// thread so that it shows the new picture. Showing pictures is left to the queue and the pane.
#include <QMetaObject>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "WindowCallGate.h"

class QObject;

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

    // Queues a build of the job; nothing after Shutdown. Any thread.
    void Start(const std::string& strJobPath);

    // Window thread: stops the waiting and the running build (their bitmaps are not written),
    // releases the thread if it waits to click, and joins it. Call it before the queue window
    // goes.
    void Shutdown();

    // Builds asked for and not yet ended.
    int PendingCount() const;

private:
    void PreviewBuildThread();
    void Build(const std::string& strJobPath);

    const std::string m_strHome;
    const std::function<std::string()> m_fnFirstSelectedPath;
    const std::function<void()> m_fnClick;
    const PreviewRenderFn m_fnRender;
    CWindowCallGate m_gate;
    QMetaObject::Connection m_connWindowGone;

    mutable std::mutex m_csBuilds;
    std::condition_variable m_cvWork;
    std::deque<std::string> m_queue; // jobs waiting for their build, in order
    bool m_bBuilding = false;        // the thread works on one taken from the queue
    std::thread m_thread;            // started with the first build
    bool m_bShutDown = false;
    std::atomic<bool> m_bStop{false};
};
