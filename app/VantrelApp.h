#pragma once
// The application object: runs the main window modally and lets the process end with it.
#include <QApplication>
#include <QStringList>
#include <memory>
#include <string>

class CVantrelApp {
public:
    CVantrelApp(int& argc, char** argv);
    // Parses the command line, prepares the folders, runs the main window; the process exit code.
    int Run();

private:
    // Runs CVantrelDlg modally; always false, so that the caller ends the process.
    bool InitInstance();

    int& m_argc;
    char** m_argv;
    std::unique_ptr<QApplication> m_pApp;
};
