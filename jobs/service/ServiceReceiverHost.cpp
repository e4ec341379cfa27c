/*
 * Answers the receiver's questions from the print service and carries its reports there. Adding or
 * aborting a job, asking for a preview and telling of finished counts go through the gate's Call
 * to the owner thread; messages are posted without waiting. Give-up requests, arrival marks and
 * progress go straight to the queue's NetJobs.
 */
#include "ServiceReceiverHost.h"

#include <QString>
#include <filesystem>
#include <system_error>

#include "DotCounts.h"
#include "Log.h"
#include "PreviewPath.h"
#include "PrintService.h"

std::string CServiceReceiverHost::GetSpoolFolder() {
    return m_service.NetSettings().strSpoolPath;
}

std::array<int, 9> CServiceReceiverHost::GetPassByStep() {
    return m_service.NetSettings().nPassByStep;
}

bool CServiceReceiverHost::GetDeleteAfterPrint() {
    return m_service.NetSettings().bDeleteAfterPrint;
}

JobId CServiceReceiverHost::OnNetJobReady(const std::string& strPath, int nPasses, const SJobOrigin& origin) {
    // Stays kNoJob if the gate is closed and the lambda does not run, so the caller must expect
    // that value during shutdown.
    JobId nJob = kNoJob;
    m_service.m_gate.Call([&] { nJob = m_service.Queue().OnNetJobReady(strPath, nPasses, origin); });
    return nJob;
}

void CServiceReceiverHost::OnNetJobAborted(JobId nJob) {
    m_service.m_gate.Call([&] { m_service.Queue().OnNetJobAborted(nJob); });
}

void CServiceReceiverHost::ShowMessage(const std::string& strText, const std::string& strCaption) {
    // Runs after this method has returned, so it holds copies of the texts and a pointer to the
    // service, not references to the arguments.
    CWindowCallGate::Post(&m_service, [pService = &m_service, strText, strCaption] {
        emit pService->Notice(QString::fromStdString(strText), QString::fromStdString(strCaption));
    });
}

bool CServiceReceiverHost::TakeGiveUpRequest(JobId nJob) {
    return m_service.Queue().NetJobs().TakeGiveUpRequest(nJob);
}

bool CServiceReceiverHost::MarkArrived(JobId nJob) {
    return m_service.Queue().NetJobs().MarkArrived(nJob);
}

void CServiceReceiverHost::OnNetJobProgress(JobId nJob, const SNetJobProgress& progress) {
    m_service.Queue().NetJobs().SetProgress(nJob, progress);
}

void CServiceReceiverHost::RequestPreview(JobId nJob, const std::string& strPath) {
    m_service.m_gate.Call([&] {
        // Checked on the owner thread, as the job may have left the queue while the call waited.
        if (m_service.m_fnBuildPreview && m_service.Queue().Jobs().Find(nJob))
            m_service.m_fnBuildPreview(strPath);
    });
}

void CServiceReceiverHost::OnNetJobCounted(JobId nJob, const std::string& strPath, const SDotCounts& counts) {
    const std::string strFile = DotCountsPath(m_service.Home(), strPath);
    // This error is not looked at: if the folder cannot be made, the write below fails and is
    // logged.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(strFile).parent_path(), ec);
    if (Status st = WriteDotCountsFile(strFile, counts); !st) {
        LogWarning("receiver", "cannot keep the drop counts of " + strPath + ": " + st.Error());
        return;
    }
    // Sent only once the file is written, so whoever reacts can read the counts from it.
    m_service.m_gate.Call([&] { emit m_service.DotCountsReady(nJob); });
}

bool CServiceReceiverHost::IsJobPrinting(JobId nJob) {
    return m_service.Queue().IsJobOnMachine(nJob);
}

double CServiceReceiverHost::LongestImageMetres() {
    return m_service.Machine().LongestImageMetres();
}

int CServiceReceiverHost::SentLines() {
    return m_service.Machine().SentLines();
}
