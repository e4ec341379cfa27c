// The browser of a build without Avahi: it finds nothing and says so.
#include "DnsSdBrowser.h"
#include "Log.h"

struct CDnsSdBrowser::SImpl {};

CDnsSdBrowser::CDnsSdBrowser(QObject* pParent) : QObject(pParent) {
    LogWarning("dns-sd", "built without Avahi: consoles are read only from --console and the broker");
}

CDnsSdBrowser::~CDnsSdBrowser() = default;

bool CDnsSdBrowser::Available() {
    return false;
}
