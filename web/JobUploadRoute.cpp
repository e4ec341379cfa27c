/*
 * Begin checks an upload's length and name, opens a CJobUpload and gives the connection's body
 * stream a CSink that pushes the bytes into it. The upload reports room and its end from its own
 * thread; Post brings both reports to this object's thread, where Ended turns the outcome into the
 * reply. The sink owns the upload, while the route and the callbacks hold only weak pointers, so a
 * connection that has gone leaves nothing to answer.
 */
#include "JobUploadRoute.h"

#include <QDateTime>
#include <QString>

#include "Log.h"
#include "WebActor.h"

namespace {

constexpr const char* kLog = "remote";
constexpr qsizetype kMaxNameBytes = 255;

std::string Who(const SRemoteActor& who) {
    return who.strKeyName + " from " + who.strAddress;
}

} // namespace

Status CheckUploadName(const QByteArray& name) {
    // Counted in bytes, not characters: 128 two-byte letters are already too long. An empty name
    // passes, as the name is optional.
    if (name.size() > kMaxNameBytes)
        return Status::Fail("a job's name is at most " + std::to_string(kMaxNameBytes) + " bytes");
    const QString strName = QString::fromUtf8(name);
    // Decoding replaces invalid bytes with U+FFFD, so they do not come back the same: a lone 0xFF
    // would return as EF BF BD.
    if (strName.toUtf8() != name)
        return Status::Fail("a job's name is UTF-8");
    if (name.contains('/') || name.contains('\\') || name.contains(".."))
        return Status::Fail("a job's name has no '/', '\\' or '..'");
    for (const QChar c : strName) {
        const QChar::Category eCategory = c.category();
        if (eCategory == QChar::Other_Control || eCategory == QChar::Separator_Line ||
            eCategory == QChar::Separator_Paragraph)
            return Status::Fail("a job's name has no control characters");
    }
    return Status::Ok();
}

int UploadEndStatus(const SUploadEnd& end) {
    using EEnd = SIntakeOutcome::EEnd;
    using EBody = SUploadEnd::EBody;
    // A stored job is 201 however the body ended. After that the body's end is looked at before
    // the intake's reason, so a short body gives 400 even though the job was dropped as well.
    if (end.outcome.eEnd == EEnd::Arrived)
        return 201;
    switch (end.eBody) {
    case EBody::Stopped:
        return 503;
    case EBody::Short:
    case EBody::Long:
    case EBody::Broken:
        return 400;
    case EBody::Whole:
        break;
    }
    if (end.outcome.eEnd == EEnd::Dropped)
        return end.outcome.bGivenUp ? 409 : 500;
    switch (end.outcome.eRefusal) {
    case ERefusal::NoHeader:
    case ERefusal::BadHeader:
        return 400;
    case ERefusal::TooLong:
    case ERefusal::RowTooLarge:
        return 413;
    case ERefusal::DiskFull:
        return 507;
    case ERefusal::NoFolder:
    case ERefusal::None:
    case ERefusal::NotAllowed:
        break;
    }
    return 500;
}

// One upload's body on its way from the connection to the job uploads.
class CJobUploadRoute::CSink : public IHttpBodySink {
public:
    CSink(std::shared_ptr<IWebBodyStream> pBody, SRemoteActor who)
        : pBody(std::move(pBody)), who(std::move(who)) {}
    // Detach comes before Abandon so that the end brought about here is not reported for a sink
    // that is going away.
    ~CSink() override {
        if (!pUpload)
            return;
        pUpload->Detach();
        pUpload->Abandon(); // changes nothing once the job has ended
    }
    std::size_t Body(const char* p, std::size_t n) override { return pUpload ? pUpload->Push(p, n) : n; }
    void BodyEnd() override {
        if (pUpload)
            pUpload->EndOfBytes();
    }
    void BodyBroken() override {
        LogWarning(kLog, Who(who) + ": the upload broke off before its answer");
        if (pUpload)
            pUpload->Abandon();
    }

    const std::shared_ptr<IWebBodyStream> pBody;
    const SRemoteActor who;
    std::shared_ptr<CJobUpload> pUpload;
};

CJobUploadRoute::CJobUploadRoute(CWebApi& api, CJobUploads& uploads) : m_api(api), m_uploads(uploads) {}

// The callbacks given to the uploads capture this, so uploads still alive are detached before the
// members go.
CJobUploadRoute::~CJobUploadRoute() {
    for (const std::weak_ptr<CJobUpload>& p : m_uploadsBegun)
        if (const std::shared_ptr<CJobUpload> pUpload = p.lock())
            pUpload->Detach();
}

// Checks run before anything is opened, so a refusal leaves no upload behind. An empty result
// means that the reply comes later, through Ended.
std::optional<SWebReply> CJobUploadRoute::Begin(const SWebCall& call,
                                                const std::shared_ptr<IWebBodyStream>& pBody) {
    const SRemoteActor who = WebActor(call);
    const auto refuse = [&](int nStatus, const std::string& strWhy) {
        LogInfo(kLog, Who(who) + ": upload refused: " + strWhy);
        return CWebApi::Error(nStatus, QString::fromStdString(strWhy));
    };
    if (!pBody->HasLength())
        return refuse(411, "an upload is the job file's bytes with their Content-Length");
    if (pBody->Length() == 0)
        return refuse(400, "the body is empty: an upload is the job file's bytes");
    // The name as sent, its bytes undecoded beyond the URL's percent signs.
    const QUrlQuery& query = call.request.query;
    // Taken still percent-encoded and decoded to raw bytes, so that CheckUploadName sees invalid
    // UTF-8 before a QString could replace it. A name in the query wins over the header, even when
    // it is empty.
    const QByteArray name =
        query.hasQueryItem("name")
            ? QByteArray::fromPercentEncoding(query.queryItemValue("name", QUrl::FullyEncoded).toLatin1())
            : call.request.Field("X-Job-Name");
    if (Status checked = CheckUploadName(name); !checked)
        return refuse(400, checked.Error());

    const SJobOrigin origin{who.strAddress, QDateTime::currentMSecsSinceEpoch(), name.toStdString()};
    auto pSink = std::make_shared<CSink>(pBody, who);
    // A strong pointer in the callbacks would make a cycle, since the sink owns the upload that is
    // given them.
    const std::weak_ptr<CSink> wpSink = pSink;
    // Told on the upload's thread; answered on this one, while the sink is still there.
    auto fnRoom = [this, wpSink] {
        Post([wpSink] {
            if (const std::shared_ptr<CSink> p = wpSink.lock())
                p->pBody->Room();
        });
    };
    auto fnEnded = [this, wpSink](const SUploadEnd& end) {
        // end is copied, because the reference belongs to the upload's thread and the call runs
        // later.
        Post([this, wpSink, end] {
            if (const std::shared_ptr<CSink> p = wpSink.lock())
                Ended(*p, end);
        });
    };
    CJobUploads::SBegun begun = m_uploads.Begin(origin, pBody->Length(), fnRoom, fnEnded);
    if (!begun.pUpload) {
        SWebReply reply = refuse(503, begun.strWhy);
        reply.headers.append({"Retry-After", QByteArray::number(begun.bBusy ? kRetryAfterS : 5)});
        return reply;
    }
    // Drops uploads that are gone, so the list does not grow with each job sent.
    std::erase_if(m_uploadsBegun, [](const std::weak_ptr<CJobUpload>& p) { return p.expired(); });
    m_uploadsBegun.push_back(begun.pUpload);
    // Set before Take: without an upload, Body reports bytes as taken and discards them. Reports
    // from the upload's thread cannot run earlier than this, as they wait in this thread's event
    // queue.
    pSink->pUpload = std::move(begun.pUpload);
    LogInfo(kLog, Who(who) + ": uploading a job of " + std::to_string(pBody->Length()) + " bytes" +
                      (name.isEmpty() ? std::string() : " named " + name.toStdString()));
    pBody->Take(pSink);
    return std::nullopt;
}

void CJobUploadRoute::Post(std::function<void()> fn) {
    std::lock_guard lock(m_postMutex);
    // Queued even when called on this thread: a direct call would lock m_postMutex again while it
    // is held here. Calls still waiting when this object is destroyed are dropped by Qt.
    QMetaObject::invokeMethod(
        this,
        [this, fn = std::move(fn)] {
            { std::lock_guard post(m_postMutex); }
            fn();
        },
        Qt::QueuedConnection);
}

void CJobUploadRoute::Ended(CSink& sink, const SUploadEnd& end) {
    const int nStatus = UploadEndStatus(end);
    if (nStatus == 201) {
        LogInfo(kLog, Who(sink.who) + ": uploaded job " + std::to_string(end.outcome.nJob));
        SWebReply reply = m_api.JobAnswer(end.outcome.nJob, 201);
        reply.headers.append(
            {"Location", "/api/v1/jobs/" + QByteArray::number(qulonglong(end.outcome.nJob))});
        sink.pBody->Answer(reply);
        return;
    }
    // 409 arises only from a job given up during its arrival, so it has a fixed text; the others
    // pass on the intake's reason.
    const std::string strWhy =
        nStatus == 409 ? "the job was deleted at the console while it arrived" : end.outcome.strWhy;
    LogInfo(kLog, Who(sink.who) + ": upload not stored (" + std::to_string(nStatus) + "): " + strWhy);
    sink.pBody->Answer(CWebApi::Error(nStatus, QString::fromStdString(strWhy)));
}
