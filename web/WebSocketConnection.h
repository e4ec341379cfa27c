#pragma once
// CWebSocketConnection: a viewer's connection after the page's server switched it to a
// WebSocket. It answers the handshake, reads the client's frames (a ping is answered, a close
// ends it) and sends text messages, never holding more unsent than its limit: a client that
// does not take what it is sent is dropped, so that no client makes the console keep its
// events. A ping goes out when the client has been quiet a while; one that answers nothing
// for two of them is gone and dropped. Runs on the thread the page lives on.
#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include "WebSocketFrames.h"

class QTcpSocket;

struct SWebSocketLimits {
    qint64 nMaxBacklogBytes = 1 << 20;   // unsent to a client beyond the message being sent
    std::size_t nMaxMessageBytes = 4096; // what a client may send in one message
    int nPingMs = 20'000;                // quiet this long: a ping
    int nCloseMs = 2'000;                // for the client's answer to our close
};

class CWebSocketConnection : public QObject {
    Q_OBJECT
public:
    // Takes the wire (QTcpSocket or QSslSocket, connected) and what was read from it after the
    // handshake; answers the handshake with its key.
    CWebSocketConnection(QTcpSocket* pWire, const QByteArray& readAhead, const QByteArray& handshakeKey,
                         const SWebSocketLimits& limits, QObject* pParent = nullptr);
    ~CWebSocketConnection() override;

    // False, and the client dropped, when it holds too much unread already.
    bool SendText(const QByteArray& utf8);
    // The close handshake: our close frame, then the end once the client answers (or soon).
    void Close(int nCode, const QString& strReason);
    // Ends at once, whatever is unsent.
    void Drop();
    bool IsOpen() const { return !m_bClosing && !m_bEnded; }
    QHostAddress Peer() const { return m_peer; }
    qint64 Backlog() const;
    // Why it ended, for the log: "" (closed by either side in order), or what went wrong.
    const QString& EndReason() const { return m_strEndReason; }

signals:
    void TextReceived(const QByteArray& utf8);
    // Gone, by either side; deleted from the event loop right after.
    void Ended();

private:
    void OnReadyRead();
    void OnMessage(const SWsMessage& message);
    void OnTimer();
    void Write(const std::string& frame);
    void End(const QString& strReason);

    QTcpSocket* m_pWire;
    QHostAddress m_peer;
    SWebSocketLimits m_limits;
    CWsFrameReader m_reader;
    QByteArray m_pending; // read, not yet through the reader
    QTimer m_timer;
    QElapsedTimer m_heard; // since the client last sent anything
    bool m_bPingOut = false;
    bool m_bClosing = false;
    bool m_bEnded = false;
    QString m_strEndReason;
};
