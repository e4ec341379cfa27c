#pragma once
// The console on the LAN by DNS-SD while it runs: its job port as _pdl-datastream._tcp and its
// status page as _http._tcp (_https._tcp with its certificate), under the console's name, with
// what a browser or a RIP shows of a printer (its location as note, its page as adminurl,
// product). A moved job port, a new name, and a page that could listen only later, are announced
// anew; everything is withdrawn when this goes. [Setup Web] Announce=0 keeps it all quiet.
// Lives on the print service's thread, inside its lifetime.
#include <QHostAddress>
#include <QObject>
#include <memory>
#include <string>

class CConsoleWeb;
class CDnsSdAnnouncer;
class CPrintService;
struct SDnsSdService;

class CConsoleAnnounce : public QObject {
public:
    CConsoleAnnounce(CPrintService& service, CConsoleWeb& web);
    ~CConsoleAnnounce() override;

private:
    void Update();
    // The page as a viewer on the LAN reaches it; empty while it is off.
    std::string AdminUrl() const;
    // Announced only where a listener bound to one address can be reached; false (logged once)
    // for a loopback address or one no interface holds.
    bool PlaceOn(SDnsSdService& service, const QHostAddress& bind, const char* pszWhat);

    CPrintService& m_service;
    CConsoleWeb& m_web;
    std::unique_ptr<CDnsSdAnnouncer> m_pAnnouncer;
    std::string m_strSaidUnplaced; // what was last logged as not announced
};
