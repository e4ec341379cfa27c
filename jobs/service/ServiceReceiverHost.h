#pragma once
// The print service's answers to the receiver: calls that touch the queue run on the owner
// thread through the service's gate; the machine is asked through the service's one machine.
#include "NetReceiver.h"

class CPrintService;

class CServiceReceiverHost : public INetReceiverHost {
public:
    explicit CServiceReceiverHost(CPrintService& service) : m_service(service) {}

    // The settings are read under their lock.
    std::string GetSpoolFolder() override;
    std::array<int, 9> GetPassByStep() override;
    bool GetDeleteAfterPrint() override;
    JobId OnNetJobReady(const std::string& strPath, int nPasses, const SJobOrigin& origin) override;
    void OnNetJobAborted(JobId nJob) override;
    // Posted, not waited for: a refused sender must not hold the next one until someone reads it.
    void ShowMessage(const std::string& strText, const std::string& strCaption) override;
    bool TakeGiveUpRequest(JobId nJob) override;
    bool MarkArrived(JobId nJob) override;
    void OnNetJobProgress(JobId nJob, const SNetJobProgress& progress) override;
    void RequestPreview(JobId nJob, const std::string& strPath) override;
    void OnNetJobCounted(JobId nJob, const std::string& strPath, const SDotCounts& counts) override;
    bool IsJobPrinting(JobId nJob) override;
    double LongestImageMetres() override;
    int SentLines() override;

private:
    CPrintService& m_service;
};
