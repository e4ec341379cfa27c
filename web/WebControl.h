#pragma once
// CWebControl: the routes of the API that change the console, each for an operator's key: the
// window's queue commands on one job (hold, release, stop, pause, and start and resume where the
// console allows them), deletion, the stop-after-this-job switch, and jobs sent as an upload.
// The rules and the log of who asked are CRemoteCommands'; a body is a small JSON object, and the
// answer is the job as it is now, or the refusal in the API's error form. Nothing here moves the
// carriage, cleans, or touches the heads, the lamps or the machine's parameters.
// Lives on the service's thread, over a server whose queue is the service's; goes before both.
#include <memory>

#include "JobUploadRoute.h"
#include "RemoteCommands.h"

class CPrintService;
class CWebServer;

class CWebControl {
public:
    CWebControl(CWebServer& server, CPrintService& service, CJobUploads& uploads);

private:
    using FnJobCommand = std::function<SRemoteOutcome(JobId, const QJsonObject&, const SRemoteActor&)>;
    void AddJobCommand(const QByteArray& verb, FnJobCommand fn);
    SWebReply JobCommand(const SWebCall& call, const FnJobCommand& fn);
    SWebReply Delete(const SWebCall& call);
    SWebReply StopAfterCurrent(const SWebCall& call);

    CWebApi& m_api;
    CRemoteCommands m_remote;
    std::unique_ptr<CJobUploadRoute> m_pUploads;
};
