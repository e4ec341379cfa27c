#pragma once
// One HTTP/1.1 exchange over a plain blocking socket on a thread of its own, for requests with a
// body: the body goes out in pieces as the server takes them (how much has gone is readable while
// it runs), after "100 Continue" when asked to wait for it, and stops early when the server
// answers first or when the plan says to break off. The test's thread keeps running its event
// loop meanwhile, so a server in the same process answers.
#include <QByteArray>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "TestPort.h"

struct SRawPlan {
    QByteArray head;  // request line and fields, without the blank line
    std::string body; // sent after the blank line
    std::size_t nPiece = 65536;
    std::size_t nBreakAfter = std::string::npos; // close after this many body bytes
    std::size_t nPauseAfter = std::string::npos; // after this many body bytes wait for fnGo
    std::function<bool()> fnGo = {};
    bool bWaitContinue = false; // send the body only after "100 Continue"
    QByteArray after = {};      // a whole request sent once the answer is in
};

class CRawHttpClient {
public:
    // fnOnAnswer, when set, runs on the client's thread the moment the final answer is whole.
    CRawHttpClient(int nPort, SRawPlan plan, std::function<void(const QByteArray&)> fnOnAnswer = {})
        : m_plan(std::move(plan)), m_fnOnAnswer(std::move(fnOnAnswer)),
          m_thread([this, nPort] { Run(nPort); }) {}
    ~CRawHttpClient() {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool Done() const { return m_bDone; }
    std::uint64_t BodySent() const { return m_nBodySent; }
    // Once done: the final answer (status line to body), and that of the request sent after it.
    const QByteArray& Answer() const { return m_answer; }
    const QByteArray& AfterAnswer() const { return m_afterAnswer; }
    bool SawContinue() const { return m_bSawContinue; }
    int Status() const { return m_answer.mid(9, 3).toInt(); }

private:
    void Run(int nPort) {
        m_fd = testsupport::ConnectToLoopback(nPort);
        if (m_fd >= 0) {
            Exchange();
            ::close(m_fd);
        }
        m_bDone = true;
    }
    void Exchange() {
        if (!Send(m_plan.head + "\r\n"))
            return;
        if (m_plan.bWaitContinue) {
            QByteArray first = ReadAnswer();
            if (!first.startsWith("HTTP/1.1 100 ")) {
                Finish(first);
                return;
            }
            m_bSawContinue = true;
        }
        const std::size_t nEnd = std::min(m_plan.body.size(), m_plan.nBreakAfter);
        for (std::size_t nSent = 0; nSent < nEnd;) {
            if (nSent >= m_plan.nPauseAfter && m_plan.fnGo)
                while (!m_plan.fnGo())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // An answer that comes first ends the sending: the server has heard enough.
            pollfd fd{m_fd, POLLIN | POLLOUT, 0};
            if (::poll(&fd, 1, 60000) <= 0 || (fd.revents & (POLLIN | POLLERR | POLLHUP)))
                break;
            std::size_t nPiece = std::min(m_plan.nPiece, nEnd - nSent);
            if (nSent < m_plan.nPauseAfter)
                nPiece = std::min(nPiece, m_plan.nPauseAfter - nSent);
            const ssize_t n = ::send(m_fd, m_plan.body.data() + nSent, nPiece, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                break;
            nSent += std::size_t(n);
            m_nBodySent = nSent;
        }
        if (nEnd < m_plan.body.size() && m_plan.nBreakAfter != std::string::npos)
            return; // broken off: no answer is waited for
        Finish(ReadAnswer());
        if (!m_plan.after.isEmpty() && Send(m_plan.after))
            m_afterAnswer = ReadAnswer();
    }
    void Finish(QByteArray answer) {
        while (answer.startsWith("HTTP/1.1 100 ")) { // an interim answer before the final one
            m_bSawContinue = true;
            answer = ReadAnswer();
        }
        m_answer = answer;
        if (m_fnOnAnswer)
            m_fnOnAnswer(m_answer);
    }
    bool Send(const QByteArray& bytes) {
        for (qsizetype nSent = 0; nSent < bytes.size();) {
            const ssize_t n =
                ::send(m_fd, bytes.constData() + nSent, std::size_t(bytes.size() - nSent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            nSent += n;
        }
        return true;
    }
    // One answer: its head and the body its Content-Length names; what came after is kept.
    QByteArray ReadAnswer() {
        for (;;) {
            const qsizetype nHeadEnd = m_inbox.indexOf("\r\n\r\n");
            if (nHeadEnd >= 0) {
                const QByteArray head = m_inbox.left(nHeadEnd).toLower();
                const qsizetype nAt = head.indexOf("content-length:");
                const qsizetype nLength =
                    nAt < 0 ? 0
                            : head.mid(nAt + 15, head.indexOf('\r', nAt) - nAt - 15).trimmed().toLongLong();
                if (m_inbox.size() >= nHeadEnd + 4 + nLength) {
                    const QByteArray answer = m_inbox.left(nHeadEnd + 4 + nLength);
                    m_inbox.remove(0, answer.size());
                    return answer;
                }
            }
            char buffer[65536];
            pollfd fd{m_fd, POLLIN, 0};
            if (::poll(&fd, 1, 60000) <= 0)
                return {};
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return m_inbox.isEmpty() ? QByteArray() : std::exchange(m_inbox, {});
            m_inbox.append(buffer, n);
        }
    }

    SRawPlan m_plan;
    std::function<void(const QByteArray&)> m_fnOnAnswer;
    int m_fd = -1;
    QByteArray m_inbox;
    QByteArray m_answer, m_afterAnswer;
    std::atomic<bool> m_bSawContinue{false};
    std::atomic<std::uint64_t> m_nBodySent{0};
    std::atomic<bool> m_bDone{false};
    std::thread m_thread; // last: it starts once the rest is there
};
