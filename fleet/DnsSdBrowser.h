#pragma once
// CDnsSdBrowser: the consoles announced on the LAN, found through the system's Avahi daemon by
// the service their job port goes out as (_pdl-datastream._tcp with "ty=Vantrel"), each with the
// address of its status page: the scheme and port of its adminurl on the address the service
// resolves to. A service seen on several interfaces or families is one console (IPv4 preferred).
// It waits for a daemon that is not there yet and outlives one that restarts; Found and Gone
// come on the owner's thread. Built without Avahi it finds nothing and says so once.
#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <utility>

struct SAnnouncedConsole {
    QString strName;     // the instance name it is announced under
    QString strUrl;      // of its page, without a trailing slash
    QString strLocation; // its note, may be empty
    bool operator==(const SAnnouncedConsole&) const = default;
};

class CDnsSdBrowser : public QObject {
    Q_OBJECT
public:
    explicit CDnsSdBrowser(QObject* pParent = nullptr);
    ~CDnsSdBrowser() override;

    static bool Available();

    // The page's base URL of a service: adminurl's scheme, port and path on strAddress (the
    // resolved address; an adminurl naming an address keeps it). Empty when adminurl is none.
    static QString PageUrl(const QString& strAdminUrl, const QString& strAddress);

signals:
    void Found(const SAnnouncedConsole& console); // new, or its page or location changed
    void Gone(const QString& strName);

private:
    struct SImpl;
    friend struct SImpl;
    // On the owner's thread, from the daemon's thread.
    void OnResolved(int nInterface, int nProtocol, const SAnnouncedConsole& console);
    void OnRemoved(int nInterface, int nProtocol, const QString& strName);
    void Publish(const QString& strName);

    std::map<QString, std::map<std::pair<int, int>, SAnnouncedConsole>> m_seen; // by name, then where
    std::map<QString, SAnnouncedConsole> m_told;
    std::unique_ptr<SImpl> m_p;
};
