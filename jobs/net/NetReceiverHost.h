#pragma once
// INetReceiverHost: what the job intake needs from the print service, whichever source the
// job's bytes come from.
#include <array>
#include <string>

#include "DotCounts.h"
#include "NetJobRegistry.h"
#include "QueueJob.h"

// Called on the thread that runs the intake (for TCP the receive thread). The calls marked
// "owner thread" must run synchronously on the queue's owner thread (the intake waits); the
// others may answer directly and must then be safe from any thread. A job is named by the id
// OnNetJobReady gave it from then on; its path only names its files. Once its source is stopping
// the intake calls only TakeGiveUpRequest, MarkArrived, OnNetJobProgress, IsJobPrinting,
// LongestImageMetres and SentLines.
class INetReceiverHost {
public:
    virtual ~INetReceiverHost() = default;

    // Settings, read once per job.
    virtual std::string GetSpoolFolder() = 0;
    // Default passes by resolution step (vertical dpi / 180), 0 to 8.
    virtual std::array<int, 9> GetPassByStep() = 0;
    virtual bool GetDeleteAfterPrint() = 0;

    // Owner thread: the job's first chunk is complete (passes from the table), or a job that
    // fits in one chunk has arrived (passes 0: derive them from the header). The origin is the
    // sender's address and the time its connection was accepted. Returns the job's id, kNoJob
    // when it was not listed.
    virtual JobId OnNetJobReady(const std::string& strPath, int nPasses, const SJobOrigin& origin) = 0;
    // Owner thread: an announced job ends without arriving completely.
    virtual void OnNetJobAborted(JobId nJob) = 0;
    // A message for the operator (a refused job); returns at once, without waiting for anyone to
    // read it, so the next sender is served meanwhile.
    virtual void ShowMessage(const std::string& strText, const std::string& strCaption) = 0;

    // Under the registry's lock: when the queue asked to give the job up, its entry goes and the
    // answer is true.
    virtual bool TakeGiveUpRequest(JobId nJob) = 0;
    // Under the registry's lock: the job, if listed, is marked arrived whole, and the answer is
    // true; when the queue asked to give it up instead, its entry goes and the answer is false:
    // the queue let go of the job while its last bytes came in.
    virtual bool MarkArrived(JobId nJob) = 0;
    // Under the registry's lock, from the announcement on, each time more of the job is in its
    // chunks: what it holds so far. Whoever shows a job's size takes it from here, never from
    // the spool.
    virtual void OnNetJobProgress(JobId nJob, const SNetJobProgress& progress) {
        (void)nJob;
        (void)progress;
    }
    // Starts a preview build for the job (not waited for).
    virtual void RequestPreview(JobId nJob, const std::string& strPath) = 0;
    // The job arrived whole and listed: the drops of its planes, to keep for its estimate.
    virtual void OnNetJobCounted(JobId nJob, const std::string& strPath, const SDotCounts& counts) {
        (void)nJob;
        (void)strPath;
        (void)counts;
    }
    // True while this job is the one the print run works on (printing or paused); only then does
    // the machine's sent-line count count its lines, so only then is the intake held back.
    virtual bool IsJobPrinting(JobId nJob) = 0;

    // The machine, as far as the intake asks it: the longest job it prints, and the lines of
    // the copy now printing.
    virtual double LongestImageMetres() = 0;
    virtual int SentLines() = 0;
};

// The pass table's value for a resolution step; steps outside 0..8 get 0.
inline int PassesForStep(const std::array<int, 9>& nPassByStep, int nStep) {
    if (nStep < 0 || nStep >= int(nPassByStep.size()))
        return 0;
    return nPassByStep[std::size_t(nStep)];
}
