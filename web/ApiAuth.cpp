/*
 * Decides whether a request may go on, and if not, which status and message refuse it. Check asks
 * in a fixed order: public route, missing key, blocked address, form of the header, encryption,
 * known key, role. Failed and BlockedForS share m_failures, the times of wrong keys by address:
 * the first adds to it, the second is asked before a key is looked up. Both read m_fnNowMs, so the
 * stored times mean something only against that same clock.
 */
#include "ApiAuth.h"

#include "Clock.h"
#include "Log.h"

namespace {

constexpr const char* kLog = "web";
constexpr std::size_t kMaxAddresses = 4096; // with recent failures, kept at once
constexpr const char* kRealm = "Bearer realm=\"vantrel\"";

// The key of "Bearer KEY" (scheme in any case, RFC 6750); empty for any other form.
QByteArray BearerToken(const QByteArray& header) {
    const QByteArray value = header.trimmed();
    const qsizetype nSpace = value.indexOf(' ');
    // No space at all gives -1, so "Bearer" alone ends here too. "bearer  abc" passes: the scheme
    // is compared in lower case and the extra space is trimmed below.
    if (nSpace <= 0 || value.left(nSpace).toLower() != "bearer")
        return {};
    const QByteArray token = value.mid(nSpace + 1).trimmed();
    if (token.isEmpty() || token.contains(' ') || token.contains('\t'))
        return {};
    return token;
}

// An IPv4 peer may be reported as a mapped IPv6 address, ::ffff:a.b.c.d. Both forms become the
// same IPv4 address, so that one computer has one entry in m_failures.
QHostAddress Plain(const QHostAddress& peer) {
    bool bMapped = false;
    const quint32 nV4 = peer.toIPv4Address(&bMapped);
    return bMapped ? QHostAddress(nV4) : peer;
}

} // namespace

const char* ApiAccessName(EApiAccess eAccess) {
    switch (eAccess) {
    case EApiAccess::Public:
        return "public";
    case EApiAccess::Read:
        return "read";
    case EApiAccess::Operate:
        return "operate";
    }
    // Reached only by a value outside the enumeration, which gets the name of the strictest
    // access.
    return "operate";
}

CApiAuth::CApiAuth(CApiKeyStore& keys, std::function<qint64()> fnNowMs)
    : m_keys(keys), m_fnNowMs(fnNowMs ? std::move(fnNowMs) : [] { return qint64(TickMs()); }) {}

SApiAuthVerdict CApiAuth::Check(const SApiAuthAsk& ask) {
    // Returns before the header is looked at: a wrong key sent to a public route is neither
    // refused nor counted.
    if (ask.eNeeds == EApiAccess::Public)
        return {};
    const QHostAddress peer = Plain(ask.peer);
    const QString strPeer = peer.toString();
    const bool bNeedsKey =
        ask.eNeeds == EApiAccess::Operate || (ask.eNeeds == EApiAccess::Read && m_settings.bReadNeedsKey);
    // An open read passes only when no key was sent. A key that was sent is checked even there, so
    // a wrong one gets 401 and counts.
    if (ask.authorization.isEmpty() && !bNeedsKey)
        return {};
    m_keys.Refresh(); // a stat; read again only when another process changed the keys
    // Only a route that needs a key gets here without one. A missing key is not a wrong key, so
    // nothing is counted against the address.
    if (ask.authorization.isEmpty()) {
        SApiAuthVerdict verdict{401, {}, 0, kRealm, {}};
        if (m_keys.Keys().empty())
            verdict.strMessage =
                ask.eNeeds == EApiAccess::Operate
                    ? "no API key is set up at this console: nothing can be changed from here"
                    : "this console asks a key for reads, and none is set up at it";
        else
            verdict.strMessage = "this needs a key: send Authorization: Bearer KEY";
        return verdict;
    }
    // Comes before the lookup, so the right key is refused as well while the address is blocked.
    // These refusals are not recorded, so trying again does not lengthen the wait.
    if (const int nWaitS = BlockedForS(strPeer); nWaitS > 0)
        return {429,
                QString("too many wrong keys from %1; try again in %2 s").arg(strPeer).arg(nWaitS),
                nWaitS,
                {},
                {}};
    const QByteArray token = BearerToken(ask.authorization);
    if (token.isEmpty())
        return {401,
                "the Authorization header is not of the form Bearer KEY",
                0,
                QByteArray(kRealm) + ", error=\"invalid_request\"",
                {}};
    const std::optional<SApiKey> key =
        m_keys.Find(std::string_view(token.constData(), std::size_t(token.size())));
    if (!ask.bEncrypted && !peer.isLoopback() && !m_settings.bAllowKeysOverHttp) {
        // Whoever listened on the way has it now; the operator learns which key that was.
        if (key)
            LogWarning(kLog, "the key " + key->strName + " came unencrypted from " + strPeer.toStdString() +
                                 " and was refused; anyone on the way may have read it: revoke it");
        else
            (void)Failed(strPeer, "a wrong key, unencrypted");
        // The answer is the same for a known and an unknown key; only the log tells them apart.
        // The verdict of Failed is dropped above, but its count stays.
        return {403,
                "keys are taken from other computers only over HTTPS ([Setup Web] Certificate= and "
                "PrivateKey=); this one came unencrypted and was refused",
                0,
                {},
                {}};
    }
    if (!key)
        return Failed(strPeer, "this key is not known here: wrong, or revoked");
    // A viewer's key on a write is known, so this is 403 and no failure is counted. The verdict
    // still carries the key's name.
    if (ask.eNeeds == EApiAccess::Operate && key->eRole != EApiRole::Operator)
        return {403,
                QString::fromStdString("the key " + key->strName +
                                       " is a viewer's: this needs an operator's key"),
                0,
                {},
                key->strName};
    return {0, {}, 0, {}, key->strName};
}

SApiAuthVerdict CApiAuth::Failed(const QString& strPeer, const QString& strMessage) {
    const qint64 nNow = m_fnNowMs();
    // Must run before the reference below is taken, since it may erase this very address's entry.
    // It also leaves room for one more address.
    Forget(nNow);
    std::deque<qint64>& times = m_failures[strPeer];
    times.push_back(nNow);
    const int nCount = int(times.size());
    // With a limit of 10, the tenth wrong key still gets 401 but logs the block; the next try gets
    // 429.
    if (nCount < m_settings.nMaxFailures)
        LogWarning(kLog, "refused a key from " + strPeer.toStdString() + ": " + strMessage.toStdString() +
                             " (" + std::to_string(nCount) + " of " +
                             std::to_string(m_settings.nMaxFailures) + " wrong keys in " +
                             std::to_string(m_settings.nFailureWindowS) + " s)");
    else
        LogWarning(kLog, "refused a key from " + strPeer.toStdString() + ": " + strMessage.toStdString() +
                             "; " + std::to_string(nCount) + " wrong keys in " +
                             std::to_string(m_settings.nFailureWindowS) +
                             " s: keys from there are refused for a while (429)");
    return {401, strMessage, 0, QByteArray(kRealm) + ", error=\"invalid_token\"", {}};
}

int CApiAuth::BlockedForS(const QString& strPeer) {
    const auto it = m_failures.find(strPeer);
    if (it == m_failures.end())
        return 0;
    const qint64 nNow = m_fnNowMs();
    const qint64 nWindowMs = qint64(m_settings.nFailureWindowS) * 1000;
    std::deque<qint64>& times = it->second;
    // Times were appended in clock order, so the expired ones are all at the front. A list emptied
    // here stays in the map until Forget removes it.
    while (!times.empty() && nNow - times.front() >= nWindowMs)
        times.pop_front();
    if (int(times.size()) < m_settings.nMaxFailures)
        return 0;
    // Free again once the oldest failure in the window leaves it.
    const qint64 nWaitMs = nWindowMs - (nNow - times[times.size() - std::size_t(m_settings.nMaxFailures)]);
    // Rounded up, and at least 1, because 0 means not blocked. With a 60 s window and the deciding
    // failure 12,300 ms old, 47,700 ms remain, which gives 48.
    return int(std::max<qint64>(1, (nWaitMs + 999) / 1000));
}

void CApiAuth::Forget(qint64 nNowMs) {
    const qint64 nWindowMs = qint64(m_settings.nFailureWindowS) * 1000;
    std::erase_if(m_failures, [&](const auto& entry) {
        // Empty lists have to go here, because the loop below calls back() on every entry that is
        // left.
        return entry.second.empty() || nNowMs - entry.second.back() >= nWindowMs;
    });
    // Many addresses at once: the one whose last failure is oldest goes first.
    while (m_failures.size() >= kMaxAddresses) {
        auto oldest = m_failures.begin();
        for (auto it = m_failures.begin(); it != m_failures.end(); ++it)
            if (it->second.back() < oldest->second.back())
                oldest = it;
        m_failures.erase(oldest);
    }
}
