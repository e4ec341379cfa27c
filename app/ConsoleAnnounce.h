#pragma once
// The console on the LAN by DNS-SD while it runs: its job port as _pdl-datastream._tcp and its
// status page as _http._tcp, under the console's name. A moved job port is announced anew;
// everything is withdrawn when this goes. [Setup Web] Announce=0 keeps it all quiet.
// Lives on the window thread, inside the main window's lifetime.
#include <QHostAddress>
#include <QObject>
#include <memory>
#include <string>

class CConsoleWeb;
class CDnsSdAnnouncer;
class CVantrelDlg;
struct SDnsSdService;

class CConsoleAnnounce : public QObject {
public:
    CConsoleAnnounce(CVantrelDlg& dlg, CConsoleWeb& web);
    ~CConsoleAnnounce() override;

private:
    void Update();
    // Announced only where a listener bound to one address can be reached; false (logged once)
    // for a loopback address or one no interface holds.
    bool PlaceOn(SDnsSdService& service, const QHostAddress& bind, const char* pszWhat);

    CVantrelDlg& m_dlg;
    CConsoleWeb& m_web;
    std::unique_ptr<CDnsSdAnnouncer> m_pAnnouncer;
    std::string m_strSaidUnplaced; // what was last logged as not announced
};
