#pragma once
// The application object: runs the main window modally and lets the process end with it.
#include <QApplication>
#include <QStringList>
#include <memory>
#include <string>

#include "HomeLock.h"
#include "Result.h"

class CVantrelApp {
public:
    CVantrelApp(int& argc, char** argv);
    ~CVantrelApp();
    // Parses the command line, prepares the folders, runs the main window; the process exit code.
    int Run();

private:
    // Runs CVantrelDlg modally; always false, so that the caller ends the process.
    bool InitInstance();
    // Takes the home's lock file, or says which process holds it.
    Status LockHome();
    // Removes what a crash left in the home and profile folders; only under the home's lock.
    void RemoveCrashDebris();

    int& m_argc;
    char** m_argv;
    std::unique_ptr<CHomeLock> m_pHomeLock; // released after the window and the application
    std::unique_ptr<QApplication> m_pApp;
};
