#pragma once
// CApiAuth: the one rule every route of the page and the API goes through, after the address
// allow-list let the connection in: what the route needs, what the request carries
// (Authorization: Bearer KEY), whether it came encrypted and from where, and the failures of
// its address. Its verdict is allowed, or the status to answer (401, 403, 429) with why.
//
// A route needs nothing (the page itself), a read (every GET: open unless ReadNeedsKey=1, then
// a viewer's key or better) or an operator's key (every write; without any key defined there is
// none, so every write answers 401). A wrong or revoked key counts against its address: after
// the limit in a minute every key from there is refused with 429 until the oldest failure is a
// minute old. A key sent in clear from another computer is refused unless AllowKeysOverHttp=1.
// The key itself is never logged. Runs on the thread the page lives on.
#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include "ApiKeys.h"

enum class EApiAccess {
    Public, // the page, its labels and the list of routes: no console data, no key looked at
    Read,   // the data a viewer sees
    Operate // anything that changes the console
};
const char* ApiAccessName(EApiAccess eAccess); // "public", "read", "operate"

struct SApiAuthSettings {
    bool bReadNeedsKey = false;      // [Setup Web] ReadNeedsKey=
    bool bAllowKeysOverHttp = false; // [Setup Web] AllowKeysOverHttp=
    int nMaxFailures = 10;           // wrong keys an address may send ...
    int nFailureWindowS = 60;        // ... within this many seconds
};

struct SApiAuthAsk {
    EApiAccess eNeeds = EApiAccess::Read;
    QHostAddress peer;
    bool bEncrypted = false;
    QByteArray authorization; // the header as sent; empty when none
};

struct SApiAuthVerdict {
    int nStatus = 0; // 0: allowed; else 401, 403 or 429
    QString strMessage;
    int nRetryAfterS = 0;       // with 429
    QByteArray wwwAuthenticate; // with 401
    std::string strKeyName;     // the key that was accepted; empty without one
    bool Allowed() const { return nStatus == 0; }
};

class CApiAuth {
public:
    // keys must outlive this; fnNowMs is a monotonic clock (tests move it).
    explicit CApiAuth(CApiKeyStore& keys, std::function<qint64()> fnNowMs = {});
    void SetSettings(const SApiAuthSettings& settings) { m_settings = settings; }
    void SetClock(std::function<qint64()> fnNowMs) { m_fnNowMs = std::move(fnNowMs); }
    const SApiAuthSettings& Settings() const { return m_settings; }

    SApiAuthVerdict Check(const SApiAuthAsk& ask);

private:
    SApiAuthVerdict Failed(const QString& strPeer, const QString& strMessage);
    // Seconds until the address may try a key again; 0 when it may now.
    int BlockedForS(const QString& strPeer);
    void Forget(qint64 nNowMs);

    CApiKeyStore& m_keys;
    std::function<qint64()> m_fnNowMs;
    SApiAuthSettings m_settings;
    std::map<QString, std::deque<qint64>> m_failures; // by address: times of its recent failures
};
