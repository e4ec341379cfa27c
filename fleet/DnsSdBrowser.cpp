#include "DnsSdBrowser.h"

#include <QHostAddress>
#include <QUrl>

QString CDnsSdBrowser::PageUrl(const QString& strAdminUrl, const QString& strAddress) {
    const QUrl admin(strAdminUrl.trimmed());
    if (!admin.isValid() || (admin.scheme() != "http" && admin.scheme() != "https") || admin.port() <= 0)
        return {};
    QUrl url;
    url.setScheme(admin.scheme());
    // A page bound to one address names it; a page on every address names the host, which the
    // resolved address stands for without asking a name service.
    url.setHost(QHostAddress(admin.host()).isNull() ? strAddress : admin.host());
    url.setPort(admin.port());
    QString strPath = admin.path();
    while (strPath.endsWith('/'))
        strPath.chop(1);
    url.setPath(strPath);
    return url.toString(QUrl::FullyEncoded);
}

void CDnsSdBrowser::OnResolved(int nInterface, int nProtocol, const SAnnouncedConsole& console) {
    m_seen[console.strName][{nInterface, nProtocol}] = console;
    Publish(console.strName);
}

void CDnsSdBrowser::OnRemoved(int nInterface, int nProtocol, const QString& strName) {
    const auto it = m_seen.find(strName);
    if (it == m_seen.end())
        return;
    it->second.erase({nInterface, nProtocol});
    if (it->second.empty())
        m_seen.erase(it);
    Publish(strName);
}

void CDnsSdBrowser::Publish(const QString& strName) {
    const auto it = m_seen.find(strName);
    if (it == m_seen.end()) {
        if (m_told.erase(strName))
            emit Gone(strName);
        return;
    }
    // IPv4 (Avahi's protocol 0) on the lowest interface, else the lowest of all: the same pick
    // every time.
    const SAnnouncedConsole* pPick = &it->second.begin()->second;
    for (const auto& [where, console] : it->second)
        if (where.second == 0) {
            pPick = &console;
            break;
        }
    if (const auto told = m_told.find(strName); told != m_told.end() && told->second == *pPick)
        return;
    m_told[strName] = *pPick;
    emit Found(*pPick);
}
