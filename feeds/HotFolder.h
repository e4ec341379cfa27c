#pragma once
// CHotFolder: a folder where a RIP or a prepress workstation drops finished job files. A file
// that is complete (CHotFolderWatch says when) and holds every byte its header announces is
// taken, on the hot folder's own thread, through the print service's one intake as a network job
// is: the same spool folder, checks, chunks, counts, announcement and PrintCount copies, one job
// at a time with the job port, queued under the file's name. Once stored, the file goes to done/;
// one that is no job, too long for the machine or too big for the disk goes to rejected/ beside
// a .reason text; one whose job did not arrive for another reason (a stop, a read error, a spool
// that cannot be written) stays where it is and is taken again. Nothing in the folder is deleted.
//
// Each step is in the folder's journal (HotFolderFiles.h), which the next start resolves before it
// takes anything. A recorded move is finished. A file caught while it was being taken counts as
// stored when its job is in the queue the service restored, or the run log names it as printed
// (printed and deleted before the crash): it goes to done/. Otherwise its job never arrived
// whole: what the spool holds of it is removed and the file is taken again.
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "HotFolderFiles.h"
#include "HotFolderWatch.h"
#include "ServiceJobSource.h"
#include "TcpSocket.h"

class CIniFile;
class CJobIntake;
class CPrintService;

// [Hot Folder] of the application profile.
struct SHotFolderSettings {
    static constexpr int kDefaultSettleSeconds = 5;
    std::string strPath; // ends with a separator; empty: no hot folder
    int nSettleSeconds = kDefaultSettleSeconds;
};
inline constexpr const char* kHotFolderSection = "Hot Folder";

// Path= (relative to the home when not absolute; empty: off), SettleSeconds= (below 1: the
// default).
SHotFolderSettings LoadHotFolderSettings(const CIniFile& profile, const std::string& strHome);

class CHotFolder : public IServiceJobSource {
public:
    // A folder that cannot be made or read is tried again this often.
    static constexpr int kReopenMs = 5000;
    // A file whose job could not be stored for a reason of the console's (no spool folder, a
    // chunk that could not be written) is tried again after this, changed or not.
    static constexpr int kRetryMs = 30000;

    CHotFolder(CPrintService& service, SHotFolderSettings settings,
               CHotFolderWatch::EMode eMode = CHotFolderWatch::EMode::Auto);
    ~CHotFolder() override; // StopTaking, WaitStopped
    CHotFolder(const CHotFolder&) = delete;
    CHotFolder& operator=(const CHotFolder&) = delete;

    void StartTaking() override;
    void StopTaking() override;
    void WaitStopped() override;
    void NotifyGiveUp() override;

    // For tests, before StartTaking: called on the worker with the name of each step of a file
    // ("taking": its journal names its spool path; "taken": the intake is done with it; "stored",
    // "rejecting": its move is recorded; "moved": the rename is done), so a test can die there.
    void SetStepHook(std::function<void(const char*)> fn);

private:
    class CFileSource;

    void Run();
    // Makes the folder and its subfolders, resolves the journal, starts watching.
    Status Open();
    void ResolveJournal();
    bool IsStoredJob(const std::string& strSpoolPath) const;
    void RemoveUnlistedJob(const std::string& strSpoolPath);
    void TryFile(const std::string& strName);
    // Records the move, then carries it out; a file that cannot leave is not taken again.
    void Move(SHotFolderJournal journal, const char* pszStep);
    void Step(const char* pszStep) const;
    // Waits up to nMs; returns early on a stop or a give-up hint.
    void Sleep(int nMs);
    bool Stopping() const { return m_bStop.load(); }

    CPrintService& m_service;
    const SHotFolderSettings m_settings;
    const CHotFolderWatch::EMode m_eMode;
    CHotFolderFiles m_files;
    std::unique_ptr<CHotFolderWatch> m_pWatch;
    CWakeSignal m_wake;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bGiveUpHint{false};
    std::function<void(const char*)> m_fnStep;
    std::thread m_thread;

    // Set by StartTaking, then read by the worker only.
    CJobIntake* m_pIntake = nullptr;
    std::string m_strHome, m_strSpool;
    std::set<std::string> m_storedPaths; // folded: in the queue at the start, or stored since
    // Stored but still in the folder (its move failed): not taken again while the console runs.
    std::set<std::pair<dev_t, ino_t>> m_stuck;
    std::string m_strIncompleteLogged; // the last file said to wait for the rest of its bytes
};
