#pragma once
// CSpoolRemover: takes job folders out of the spool without holding whoever asks (the queue, on
// the window's thread). A folder is renamed at once to "<name>.removing" beside it, one rename
// however many chunks it holds: its name is free and no one reads it as a job any more. Its files
// then go on a thread of the remover's own. Should the program end before they have gone, the
// next start's RemoveUnfinishedSpoolJobs removes what is left. A folder that cannot be renamed
// is removed where it is, on the thread as well; one that keeps a file (see DeleteFolderTree)
// gets its name back.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// The suffix of a folder whose removal has begun.
inline constexpr const char* kRemovingSuffix = ".removing";

class CSpoolRemover {
public:
    // How a folder is removed (a trailing separator allowed); true when it is gone.
    using FnRemove = std::function<bool(const std::string&)>;

    CSpoolRemover();
    explicit CSpoolRemover(FnRemove fnRemove);
    ~CSpoolRemover(); // Finish
    CSpoolRemover(const CSpoolRemover&) = delete;
    CSpoolRemover& operator=(const CSpoolRemover&) = delete;

    // Any thread; returns at once (after the rename). Once finished, the folder is removed here.
    void Remove(const std::string& strFolder);
    // Waits until every folder asked for has been removed, then ends the thread.
    void Finish();

private:
    struct SFolder {
        std::string strNow;  // where it is: renamed, or where it was when the rename failed
        std::string strName; // its own name, to give back to a folder that keeps a file
    };
    void Work();
    void RemoveOne(const SFolder& folder);

    FnRemove m_fnRemove;
    std::mutex m_mutex; // guards the three below
    std::condition_variable m_wake;
    std::deque<SFolder> m_pending;
    bool m_bFinished = false;
    std::thread m_thread; // started with the first folder
};
