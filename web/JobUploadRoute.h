#pragma once
// CJobUploadRoute: POST /api/v1/jobs, the job file's bytes as the body and its name in ?name= (or
// an X-Job-Name header), taken as they come through the print service's job uploads
// (CJobUploads): the intake's one job slot, its checks, chunks, counts and announcement. It
// answers 503 with Retry-After while another job arrives, the intake's refusals as HTTP statuses
// (400 no job, 413 too long for the machine, 507 no room on the disk), and 201 with the job only
// once the job is stored whole and on disk. Lives on the page's thread and goes before the server.
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "JobUploads.h"
#include "Result.h"
#include "WebApi.h"

// A name the sender gives its job: at most 255 bytes of UTF-8 without separators, ".." or
// control characters; why not otherwise.
Status CheckUploadName(const QByteArray& name);
// The status that tells the sender how its upload ended (201 when the job is stored).
int UploadEndStatus(const SUploadEnd& end);

class CJobUploadRoute : public QObject {
public:
    // Seconds a sender is asked to wait while another job arrives.
    static constexpr int kRetryAfterS = 10;

    CJobUploadRoute(CWebApi& api, CJobUploads& uploads);
    ~CJobUploadRoute() override; // no upload under way calls it any more

    // The route's handler: a refusal at once, or none while the body is taken.
    std::optional<SWebReply> Begin(const SWebCall& call, const std::shared_ptr<IWebBodyStream>& pBody);

private:
    class CSink;
    // Runs fn on this object's thread, from any thread. Debian's Qt is not built with
    // ThreadSanitizer, so its event queue orders nothing for it: the post is made under
    // m_postMutex, which the call takes first, so what fn holds is made before it runs and is
    // let go of on this thread.
    void Post(std::function<void()> fn);
    void Ended(CSink& sink, const SUploadEnd& end);

    CWebApi& m_api;
    CJobUploads& m_uploads;
    std::vector<std::weak_ptr<CJobUpload>> m_uploadsBegun;
    std::mutex m_postMutex;
};
