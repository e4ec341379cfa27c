#pragma once
// CConsoleLink: one console read over its HTTP API. Its status is asked every poll interval,
// and any other read the fleet page passes on (a preview, the runs as CSV) goes the same way,
// each with the console's key where it has one. A console is owed an answer from the first
// request it leaves unanswered since its last answer; the fleet shows it unreachable once that
// is long enough ago. Lives on the fleet's thread.
#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QTimer>
#include <functional>
#include <optional>

struct SLinkSettings {
    int nPollMs = 2000;
    int nRequestTimeoutMs = 5000;
    bool bKeysOverHttp = false;      // a key goes in clear to another computer
    QList<QSslCertificate> extraCas; // trusted beside the system's, for consoles' own certificates
};

// An answer of a console, or why there was none (nStatus 0).
struct SConsoleAnswer {
    int nStatus = 0;
    QByteArray contentType, body;
    QString strError;
};

class CConsoleLink : public QObject {
    Q_OBJECT
public:
    CConsoleLink(QString strUrl, QNetworkAccessManager& net, SLinkSettings settings,
                 QObject* pParent = nullptr);

    const QString& Url() const { return m_strUrl; }
    // Another address of the same console (DNS-SD found it elsewhere): asked from now on.
    void SetUrl(const QString& strUrl);
    void SetKey(const QString& strKey) { m_strKey = strKey; }
    // While the console's status comes another way (its retained MQTT topics), it is not asked.
    // Asked again, it owes an answer since owedSinceMs when given: since the other way lost it.
    void SetQuiet(bool bQuiet, std::optional<qint64> owedSinceMs = std::nullopt);
    bool Quiet() const { return m_bQuiet; }

    // GET of a path and query below the console's base URL, answered on this thread.
    void Get(const QString& strPathAndQuery, std::function<void(const SConsoleAnswer&)> fnDone);

    // The last status it gave (empty before the first), and when (ms since the epoch).
    const QJsonObject& Status() const { return m_status; }
    qint64 StatusTimeMs() const { return m_nStatusTimeMs; }
    // Steady ms (of the fleet's clock) of the first request left unanswered since the last answer.
    std::optional<qint64> OwedSinceMs() const { return m_owedSinceMs; }
    // Why its status cannot be read now: "key-needed", "key-not-sent", "key-refused", or the
    // network's or the console's own words; empty while it can.
    const QString& Problem() const { return m_strProblem; }

    // The fleet's steady clock, shared by every link and the page.
    static qint64 NowMs();

signals:
    void Changed();

private:
    void Poll();
    void OnStatus(const SConsoleAnswer& answer);
    bool SendsKeyTo(const QUrl& url) const;

    QString m_strUrl, m_strKey;
    QNetworkAccessManager& m_net;
    SLinkSettings m_settings;
    QTimer m_poll;
    bool m_bQuiet = false;
    bool m_bAsking = false;
    QJsonObject m_status;
    qint64 m_nStatusTimeMs = 0;
    std::optional<qint64> m_owedSinceMs;
    QString m_strProblem;
};
