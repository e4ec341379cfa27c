#pragma once
// The console as the application builds it: the print service first, the main window over it;
// the window goes first, then the service.
#include "AppPaths.h"
#include "PrintService.h"
#include "SettingsStore.h"
#include "VantrelDlg.h"

class CTestConsole {
public:
    CTestConsole() : m_service(GetAppPaths().strHome, settings::AppProfile()), m_dlg(m_service) {}
    CVantrelDlg& Dlg() { return m_dlg; }
    CPrintService& Service() { return m_service; }

private:
    CPrintService m_service;
    CVantrelDlg m_dlg;
};
