// vantrel-ctl: the console's remote control for scripts and IT, in the manner of lp, lpstat and
// cancel. It speaks the console's HTTP API; watch follows its live events.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <cstdio>
#include <cstdlib>

#include "CtlArgs.h"
#include "CtlUpload.h"

namespace {

// A status of 0 means that no HTTP answer came. The exit code is set where the error is printed,
// so callers only pass it on.
struct SAnswer {
    int nExit = kCtlDone;
    int nStatus = 0;
    QByteArray body;
};

QString ErrorMessage(const QByteArray& body, int nStatus) {
    // The text is looked for in {"error": {"message": ...}}. A body that is not JSON, such as a
    // proxy's page, gives empty objects all the way down and ends in the general sentence with the
    // status.
    const QJsonObject error = QJsonDocument::fromJson(body).object()["error"].toObject();
    const QString strMessage = error["message"].toString();
    return strMessage.isEmpty() ? QString("the console answered %1").arg(nStatus) : strMessage;
}

// Carries out one parsed command and returns the program's exit code. Each request runs to its end
// in a local event loop, so the code reads in order, but a QCoreApplication must exist first.
class CCtl {
public:
    explicit CCtl(SCtlCommand cmd) : m_cmd(std::move(cmd)) {}

    int Run() {
        const std::string& v = m_cmd.strVerb;
        if (v == "status")
            return Status();
        if (v == "jobs")
            return Jobs();
        if (v == "watch")
            return Watch();
        if (v == "submit")
            return Submit();
        if (v == "stop-after-current")
            return Done(Send("POST", "/api/v1/queue/stop-after-current", QJsonObject{{"on", m_cmd.bOn}}));
        // Whatever is left at this point is a job command, since the parser has refused unknown
        // verbs and checked the id.
        const QString strJob = "/api/v1/jobs/" + QString::number(m_cmd.nJob);
        if (v == "delete")
            return Done(Send("DELETE", strJob + (m_cmd.bFiles ? "?files=1" : ""), {}));
        QJsonObject body;
        if (!m_cmd.strUntil.empty())
            body["until"] = QString::fromStdString(m_cmd.strUntil);
        // The verb is the last part of the path: "hold 12 --until 18:30" posts {"until":"18:30"}
        // to /api/v1/jobs/12/hold. Without a time the body is an empty object.
        return Done(Send("POST", strJob + "/" + QString::fromStdString(v), body));
    }

private:
    QNetworkRequest Request(const QString& strPath) const {
        // The path is joined as text before the URL is parsed, so "?files=1" becomes its query.
        QNetworkRequest request(QUrl(QString::fromStdString(m_cmd.strConsole) + strPath));
        if (!m_cmd.strKey.empty())
            request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(m_cmd.strKey));
        // Ten seconds without any data abort the request, so a silent console cannot hold up a
        // script forever.
        request.setTransferTimeout(10000);
        return request;
    }

    SAnswer Wait(QNetworkReply* pReply) {
        // The loop blocks until the reply is finished, with success or error. An aborted request
        // finishes too, so the wait ends.
        QEventLoop loop;
        QObject::connect(pReply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        SAnswer answer;
        // Without an HTTP answer the attribute is missing and converts to 0. That tells an
        // unreachable console from one that refused, whatever network error Qt reports.
        answer.nStatus = pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = pReply->readAll();
        if (answer.nStatus == 0) {
            std::fprintf(stderr, "vantrel-ctl: cannot reach %s: %s\n", m_cmd.strConsole.c_str(),
                         qPrintable(pReply->errorString()));
            answer.nExit = kCtlUnreachable;
        } else if (answer.nStatus >= 400) {
            QString strWhy = ErrorMessage(answer.body, answer.nStatus);
            if (const QByteArray retry = pReply->rawHeader("Retry-After"); !retry.isEmpty())
                strWhy += " (try again in " + QString::fromLatin1(retry) + " s)";
            std::fprintf(stderr, "vantrel-ctl: %s\n", qPrintable(strWhy));
            answer.nExit = kCtlRefused;
        }
        // The body has been copied out by now; the reply itself goes once control is back in an
        // event loop.
        pReply->deleteLater();
        return answer;
    }

    SAnswer Send(const QByteArray& verb, const QString& strPath, const QJsonObject& body) {
        QNetworkRequest request = Request(strPath);
        QByteArray data;
        // GET and DELETE go out without a body, whatever object the caller passed. Other verbs
        // send at least {}.
        if (verb != "GET" && verb != "DELETE") {
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            data = QJsonDocument(body).toJson(QJsonDocument::Compact);
        }
        return Wait(m_net.sendCustomRequest(request, verb, data));
    }

    int Done(const SAnswer& answer) {
        // Success is silent unless --json asks for the body, and a failure has already been
        // reported on stderr. This keeps stdout free of anything but the answer.
        if (answer.nExit == kCtlDone && m_cmd.bJson)
            std::printf("%s\n", answer.body.constData());
        return answer.nExit;
    }

    int Status() {
        const SAnswer answer = Send("GET", "/api/v1/status", {});
        // A failure and --json both leave here, so the lines below deal only with a good answer to
        // be shown as text.
        if (answer.nExit != kCtlDone || m_cmd.bJson)
            return Done(answer);
        const QJsonObject s = QJsonDocument::fromJson(answer.body).object();
        const QJsonObject queue = s["queue"].toObject();
        std::printf("%s: %s\n", qPrintable(s["console"].toObject()["name"].toString()),
                    qPrintable(s["machine"].toObject()["state_text"].toString()));
        // With no job on the machine the object is empty and the line is left out. Progress is a
        // fraction, so 0.42 prints as 42 %.
        if (const QJsonObject job = s["printing"].toObject(); !job.isEmpty())
            std::printf("printing: job %lld %s, %.0f %%\n", job["id"].toInteger(),
                        qPrintable(job["name"].toString()), 100 * job["progress"].toDouble());
        std::printf("queue: %d jobs, %d waiting, %d held; stop after this job: %s\n", queue["jobs"].toInt(),
                    queue["waiting"].toInt(), queue["held"].toInt(),
                    queue["stop_after_current"].toBool() ? "on" : "off");
        for (const QJsonValue& problem : s["receiver"].toObject()["problems"].toArray())
            std::printf("receiver: %s\n", qPrintable(problem.toString()));
        return kCtlDone;
    }

    int Jobs() {
        const SAnswer answer = Send("GET", "/api/v1/jobs", {});
        if (answer.nExit != kCtlDone || m_cmd.bJson)
            return Done(answer);
        for (const QJsonValue& value : QJsonDocument::fromJson(answer.body).object()["jobs"].toArray()) {
            const QJsonObject job = value.toObject();
            QString strState = job["state"].toString();
            // A job with a time reads "held until 18:30". The column's width of 10 is a minimum,
            // so a longer state pushes the rest to the right and is not cut.
            if (!job["hold_until"].isNull())
                strState += " until " + job["hold_until"].toString();
            std::printf("%-6lld %-10s %3d  %s\n", job["id"].toInteger(), qPrintable(strState),
                        job["copies"].toInt(), qPrintable(job["name"].toString()));
        }
        return kCtlDone;
    }

    int Submit() {
        QFile file(QString::fromStdString(m_cmd.strFile));
        // The file is opened before anything is sent, so a wrong path costs no request and counts
        // as a usage error.
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "vantrel-ctl: cannot read %s: %s\n", m_cmd.strFile.c_str(),
                         qPrintable(file.errorString()));
            return kCtlUsage;
        }
        // The default name has no directories: /tmp/a.prn is sent as a.prn.
        const QString strName =
            m_cmd.strName.empty() ? QFileInfo(file).fileName() : QString::fromStdString(m_cmd.strName);
        QUrlQuery query;
        query.addQueryItem("name", strName);
        QUrl url(QString::fromStdString(m_cmd.strConsole) + "/api/v1/jobs");
        url.setQuery(query);
        // Starting at -1 lets 0 % count as a change and be shown.
        int nShown = -1;
        const bool bTerminal = isatty(fileno(stderr));
        const SCtlUploadAnswer answer = UploadJobFile(
            url, QByteArray::fromStdString(m_cmd.strKey), file, [&](qint64 nSent, qint64 nTotal) {
                // An unknown or zero total shows 0 and avoids a division by zero. The product is
                // made in 64 bits, so files of many gigabytes do not overflow it.
                const int nPercent = nTotal > 0 ? int(100 * nSent / nTotal) : 0;
                // Progress comes far more often than the percentage changes. A terminal gets each
                // new value over the old one by a carriage return; a log gets a line only at
                // multiples of ten.
                if (nPercent == nShown || (!bTerminal && nPercent % 10 != 0))
                    return;
                nShown = nPercent;
                std::fprintf(stderr, bTerminal ? "\rsubmit: %3d %%" : "submit: %d %%\n", nPercent);
            });
        // The progress line has no line end of its own, and the next message would otherwise be
        // written onto it.
        if (bTerminal && nShown >= 0)
            std::fprintf(stderr, "\n");
        if (answer.nStatus == 0) {
            std::fprintf(stderr, "vantrel-ctl: cannot reach %s: %s\n", m_cmd.strConsole.c_str(),
                         qPrintable(answer.strError));
            return kCtlUnreachable;
        }
        // A redirect counts as refused here too, because no job was created by it; for the other
        // commands refusal starts at 400.
        if (answer.nStatus >= 300) {
            QString strWhy = ErrorMessage(answer.body, answer.nStatus);
            if (!answer.retryAfter.isEmpty())
                strWhy += " (try again in " + QString::fromLatin1(answer.retryAfter) + " s)";
            std::fprintf(stderr, "vantrel-ctl: %s\n", qPrintable(strWhy));
            return kCtlRefused;
        }
        const QJsonObject created = QJsonDocument::fromJson(answer.body).object();
        if (m_cmd.bJson)
            std::printf("%s\n", answer.body.constData());
        else
            std::printf("job %lld\n", created["id"].toInteger());
        return kCtlDone;
    }

    int Watch() {
        QString strUrl = QString::fromStdString(m_cmd.strConsole) + "/api/v1/events";
        // Only the first four characters change, so the "s" of https stays and makes wss. This
        // needs the scheme that the parser puts in front.
        strUrl.replace(0, 4, "ws"); // http -> ws, https -> wss
        QWebSocket socket;
        int nExit = kCtlDone;
        bool bOpened = false;
        QEventLoop loop;
        QObject::connect(&socket, &QWebSocket::connected, [&] {
            // Remembered for the disconnect below, where a connection that never stood and one
            // closed later have different exit codes.
            bOpened = true;
            // A browser cannot send a header on a WebSocket: the key comes first, as a message.
            if (!m_cmd.strKey.empty())
                socket.sendTextMessage(
                    QJsonDocument(
                        QJsonObject{{"type", "auth"}, {"key", QString::fromStdString(m_cmd.strKey)}})
                        .toJson(QJsonDocument::Compact));
        });
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& strText) {
            if (m_cmd.bJson) {
                std::printf("%s\n", qPrintable(strText));
            } else {
                const QJsonObject e = QJsonDocument::fromJson(strText.toUtf8()).object();
                // Number, time and type come first, then the other plain values as key=value;
                // nested objects and arrays are shown only with --json. An event with seq 5, type
                // "job" and id 7 ends in "job id=7".
                QString strLine = QString::number(e["seq"].toInteger()) + " " + e["time"].toString() + " " +
                                  e["type"].toString();
                for (auto it = e.begin(); it != e.end(); ++it)
                    if (it.key() != "seq" && it.key() != "time" && it.key() != "type" &&
                        !it.value().isObject() && !it.value().isArray())
                        strLine += " " + it.key() + "=" + it.value().toVariant().toString();
                std::printf("%s\n", qPrintable(strLine));
            }
            // Output into a pipe is buffered in blocks, so without this a script would get the
            // events late and in batches.
            std::fflush(stdout);
        });
        // This is the one place that ends the loop. A normal close leaves the exit code at 0, any
        // other close is a refusal, and no connection at all is unreachable.
        QObject::connect(&socket, &QWebSocket::disconnected, [&] {
            if (!bOpened) {
                std::fprintf(stderr, "vantrel-ctl: cannot reach %s: %s\n", qPrintable(strUrl),
                             qPrintable(socket.errorString()));
                nExit = kCtlUnreachable;
            } else if (socket.closeCode() != QWebSocketProtocol::CloseCodeNormal) {
                // A close may come without a reason, and then its code is shown.
                std::fprintf(stderr, "vantrel-ctl: the console closed the events: %s\n",
                             qPrintable(socket.closeReason().isEmpty() ? QString::number(socket.closeCode())
                                                                       : socket.closeReason()));
                nExit = kCtlRefused;
            }
            loop.quit();
        });
        QNetworkRequest request(strUrl);
        // The handlers are connected before the socket is opened, so the first events find them in
        // place.
        socket.open(request);
        loop.exec();
        return nExit;
    }

    SCtlCommand m_cmd;
    QNetworkAccessManager m_net;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    SCtlEnvironment env;
    // A null pointer must not reach std::string, so an unset variable leaves the field empty, the
    // same as one set to nothing.
    if (const char* p = std::getenv("VANTREL_CONSOLE"))
        env.strConsole = p;
    if (const char* p = std::getenv("VANTREL_KEY"))
        env.strKey = p;
    if (const char* p = std::getenv("VANTREL_KEY_FILE"))
        env.strKeyFile = p;
    Result<SCtlCommand> cmd = ParseCtlArgs(args, env);
    if (!cmd) {
        // Help that was asked for goes to stdout and exits with 0, so it can be piped; a mistake
        // goes to stderr with the usage code.
        if (cmd.Error().empty()) { // --help
            std::printf("%s", CtlUsage().c_str());
            return kCtlDone;
        }
        std::fprintf(stderr, "vantrel-ctl: %s\nTry 'vantrel-ctl --help'.\n", cmd.Error().c_str());
        return kCtlUsage;
    }
    // The object is destroyed at the end of this statement, and its network manager with it, while
    // the application still exists.
    return CCtl(std::move(*cmd)).Run();
}
