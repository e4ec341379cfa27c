#pragma once
// The network print settings dialog: port, spool folder, copies, delete-after-print, default
// passes per resolution and the ink-question flag of section "Setup NetFile". OK stores them;
// whatever way it closes, GetValues() holds what the receiver and the print start should use.
#include <QDialog>
#include <array>
#include <functional>
#include <string>

#include "NetPrintSettings.h"
#include "Result.h"

class CIniFile;
class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;

class CSendAndSaveFile : public QDialog {
    Q_OBJECT
public:
    CSendAndSaveFile(std::string strHome, int nPrinterType, CIniFile& profile, QWidget* pParent = nullptr);

    // The values last taken from the controls: all of them by OK; the port by its question and
    // the ink-question flag by its click also when the dialog is cancelled.
    const SNetPrintSettings& GetValues() const { return m_values; }
    // The port of the settings as they were read at opening.
    int GetOpeningPort() const { return m_nOpeningPort; }

    // The port is in use as the command line set it: shown read-only with a note, and OK keeps
    // the profile's port as it was.
    void LockPort(int nPortInUse);
    bool IsPortLocked() const { return m_bPortLocked; }
    // OK first tries a changed port and stores nothing while it cannot be listened on.
    void SetPortTrial(std::function<Status(int)> fnTryPort, int nPortInUse);

    // Button handlers, public so that the queue's tests and ours can drive them.
    void OnOK();
    void OnEmptySpool();
    void OnBrowse();
    void OnPortEdited();
    void OnApiKeys(); // the home's API keys, in a dialog of their own

    QLineEdit* PortEdit() const { return m_pPortEdit; }
    QLineEdit* SpoolEdit() const { return m_pSpoolEdit; }
    QLineEdit* CopiesEdit() const { return m_pCopiesEdit; }
    QCheckBox* DeleteCheck() const { return m_pDeleteCheck; }
    QCheckBox* InkDialogCheck() const { return m_pInkCheck; }
    QComboBox* PassList(int nIndex) const { return m_pPassLists[nIndex]; } // 0 = 360 dpi ... 4 = 1440
    QLabel* FreeSpaceLabel() const { return m_pFreeSpace; }
    // The language of the next start ([Setup] Language): "" follows the system.
    QComboBox* LanguageCombo() const { return m_pLanguage; }
    // The console's name on the LAN ([Setup] Name; empty: the host name) and its location.
    QLineEdit* NameEdit() const { return m_pNameEdit; }
    QLineEdit* LocationEdit() const { return m_pLocationEdit; }

protected:
    virtual bool AskYesNo(const QString& strText, const QString& strCaption);
    virtual void ShowError(const QString& strText, const QString& strCaption);
    void closeEvent(QCloseEvent* pEvent) override;

private:
    // Takes every control; false with a message when a number field is refused.
    bool TakeControls(SNetPrintSettings& values);
    QLayout* MakeLanguageRow();
    QLayout* MakeIdentityRows();
    Status StoreIdentity();

    std::string m_strHome;
    int m_nPrinterType = 0;
    CIniFile& m_profile;
    SNetPrintSettings m_values;
    std::string m_strOpeningSpoolPath;
    int m_nOpeningPort = 9100;
    int m_nConfirmedPort = 9100;
    int m_nFreeMB = 0;
    bool m_bPortLocked = false;
    int m_nStoredPort = 9100;
    int m_nPortInUse = -1;
    std::function<Status(int)> m_fnTryPort;
    QLabel* m_pPortNote = nullptr;

    QLineEdit* m_pPortEdit = nullptr;
    QLineEdit* m_pSpoolEdit = nullptr;
    QLineEdit* m_pCopiesEdit = nullptr;
    QLabel* m_pFreeSpace = nullptr;
    QCheckBox* m_pDeleteCheck = nullptr;
    QCheckBox* m_pInkCheck = nullptr;
    std::array<QComboBox*, kPassListCount> m_pPassLists = {};
    std::array<QLabel*, kPassListCount> m_pPassLabels = {};
    QComboBox* m_pLanguage = nullptr;
    QString m_strOpeningLanguage;
    QLineEdit* m_pNameEdit = nullptr;
    QLineEdit* m_pLocationEdit = nullptr;
};
