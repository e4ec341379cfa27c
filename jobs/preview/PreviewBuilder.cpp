#include "PreviewBuilder.h"

#include <QObject>
#include <dlfcn.h>
#include <filesystem>
#include <optional>
#include <pthread.h>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

#include "DotCounts.h"
#include "Log.h"

#include "PreviewLock.h"
#include "PreviewPath.h"
#include "quorra.h"

namespace {

// Below the window's and the receiver's threads (0), above what only runs when nothing else does.
constexpr int kPreviewNice = 5;

struct SRenderCall {
    const std::function<bool()>* pfnStopped;
    std::optional<SDotCounts> dots;
    int nPlanes = 0;
};

// The library's drop counting is an extension a vendor build may lack: looked up, not linked.
QuorraDataToBmpDotsFn FindDataToBmpDots() {
    static const auto pfn = reinterpret_cast<QuorraDataToBmpDotsFn>(::dlsym(RTLD_DEFAULT, "DataToBmpDots"));
    return pfn;
}

} // namespace

bool RenderWithQuorra(const std::string& strJobPath, const std::string& strBitmapPath,
                      const std::function<bool()>& fnStopped) {
    // The progress callback is also polled while a spool chunk is awaited, so a stop ends
    // the wait as well.
    const auto OnProgress = [](double, void* pUser) {
        return (*static_cast<SRenderCall*>(pUser)->pfnStopped)() ? 1 : 0;
    };
    const auto OnDots = [](int nPlanes, long long nBands, const unsigned long long* pCounts, void* pUser) {
        auto& call = *static_cast<SRenderCall*>(pUser);
        SDotCounts dots;
        dots.nPlanes = nPlanes;
        dots.vecBands.assign(pCounts, pCounts + std::size_t(nBands) * std::size_t(nPlanes));
        call.dots = std::move(dots);
    };
    SRenderCall call{&fnStopped, std::nullopt};
    const QuorraDataToBmpDotsFn pfnDots = FindDataToBmpDots();
    const bool bDone = pfnDots ? pfnDots(strJobPath.c_str(), strBitmapPath.c_str(), 0, 0, OnProgress, OnDots,
                                         &call, nullptr, 0) != 0
                               : DataToBmpEx(strJobPath.c_str(), strBitmapPath.c_str(), 0, 0, OnProgress,
                                             &call, nullptr, 0) != 0;
    if (bDone && call.dots) {
        // The library gives the bands; the sizes are the job's own.
        const Result<PRNHEADER> header = ReadPrnHeader(strJobPath);
        SDotCounts dots = header ? SDotCounts::ForHeader(*header) : SDotCounts();
        if (header && dots.nPlanes == call.dots->nPlanes &&
            dots.vecBands.size() == call.dots->vecBands.size()) {
            dots.vecBands = std::move(call.dots->vecBands);
            if (Status st = WriteDotCountsFile(DotCountsPathOfBitmap(strBitmapPath), dots); !st)
                LogWarning("preview", "cannot keep the drop counts of " + strJobPath + ": " + st.Error());
        }
    }
    return bDone;
}

CPreviewBuilder::CPreviewBuilder(QObject* pWindow, std::string strHome,
                                 std::function<std::string()> fnFirstSelectedPath,
                                 std::function<void()> fnClick, PreviewRenderFn fnRender)
    : m_strHome(std::move(strHome)), m_fnFirstSelectedPath(std::move(fnFirstSelectedPath)),
      m_fnClick(std::move(fnClick)), m_fnRender(std::move(fnRender)), m_gate(pWindow) {
    // A window that goes first must not leave a build waiting for it forever.
    m_connWindowGone = QObject::connect(pWindow, &QObject::destroyed, [this] { m_gate.Close(); });
}

CPreviewBuilder::~CPreviewBuilder() {
    QObject::disconnect(m_connWindowGone);
    Shutdown();
}

void CPreviewBuilder::Start(const std::string& strJobPath) {
    std::lock_guard lock(m_csBuilds);
    if (m_bShutDown)
        return;
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread([this] { PreviewBuildThread(); });
        } catch (const std::system_error&) {
            return; // no thread, no picture: the pane keeps saying that one is being made
        }
    }
    m_queue.push_back(strJobPath);
    m_cvWork.notify_one();
}

void CPreviewBuilder::PreviewBuildThread() {
    pthread_setname_np(pthread_self(), "vantrel-preview");
    // A picture for the operator's eyes can wait a moment: on a busy machine the window and the
    // jobs arriving go first. The renderer's threads, started from this one, take its priority.
    (void)::setpriority(PRIO_PROCESS, id_t(::gettid()), kPreviewNice);
    for (;;) {
        std::string strJobPath;
        {
            std::unique_lock lock(m_csBuilds);
            m_cvWork.wait(lock, [&] { return !m_queue.empty() || m_bStop; });
            if (m_bStop)
                return;
            strJobPath = std::move(m_queue.front());
            m_queue.pop_front();
            m_bBuilding = true;
        }
        Build(strJobPath);
        std::lock_guard lock(m_csBuilds);
        m_bBuilding = false;
    }
}

void CPreviewBuilder::Build(const std::string& strJobPath) {
    AutoLock lock(GetPreviewLock());
    if (m_bStop)
        return;
    const std::string strBitmap = PreviewBitmapPath(m_strHome, strJobPath);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(strBitmap).parent_path(), ec);
    // A failed build is not reported: the click then finds no bitmap and the pane keeps its
    // "being made" face.
    m_fnRender(strJobPath, strBitmap, [this] { return m_bStop.load(); });
    // The selection is read and the click made in one step on the window thread.
    m_gate.Call([&] {
        if (!m_bStop && !strJobPath.empty() && m_fnFirstSelectedPath() == strJobPath)
            m_fnClick();
    });
}

void CPreviewBuilder::Shutdown() {
    {
        std::lock_guard lock(m_csBuilds);
        m_bShutDown = true;
        m_bStop = true;
        m_queue.clear();
    }
    m_cvWork.notify_all();
    m_gate.Close();
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_csBuilds);
    m_bBuilding = false;
}

int CPreviewBuilder::PendingCount() const {
    std::lock_guard lock(m_csBuilds);
    return int(m_queue.size()) + (m_bBuilding ? 1 : 0);
}
