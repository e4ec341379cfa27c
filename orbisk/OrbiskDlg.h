#pragma once
// COrbiskDlg, the main window "配置管理器": the archive list with its description panel, the
// target path, the archive operations and the 4C->8C converter group. The file work is done by
// COrbiskArchive and ConvertCalibrationFile; a conversion runs on a worker thread that is always
// joined before the window goes.
#include <QDialog>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "ConfigArchive.h"
#include "OrbiskPrompts.h"
#include "Result.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

class COrbiskDlg : public QDialog {
    Q_OBJECT
public:
    // pPrompts: the dialogs to ask with; null means the real ones.
    explicit COrbiskDlg(const QString& strToolDir, IOrbiskPrompts* pPrompts = nullptr,
                        QWidget* pParent = nullptr);
    ~COrbiskDlg() override;

    const COrbiskArchive& Archive() const { return m_archive; }
    bool IsConverting() const { return m_convertThread.joinable(); }
    const std::string& ConvertSource() const { return m_strConvertSource; }

public slots:
    void ShowArchiveDescription();
    void OnChooseSoftwarePath();
    void OnUseToolFolder();
    void OnImport();
    void OnExport();
    void OnOverwriteArchive();
    void OnEditDescription();
    void OnDeleteArchive();
    void OnSelectConvertSource();
    void OnConvert();
    void OnAbout();
    void done(int nResult) override;

private:
    void BuildWindow();
    int SelectedRow() const;
    void SelectRow(int nRow);
    void ShowMessageId(int nId, const std::string& strDetail = {});
    void PollConversion();
    void StopConversion();

    COrbiskArchive m_archive;
    std::unique_ptr<IOrbiskPrompts> m_pOwnPrompts;
    IOrbiskPrompts* m_pPrompts = nullptr;

    QListWidget* m_listArchives = nullptr;       // 1003
    QLabel* m_pStoredStamp = nullptr;            // 1020
    QLabel* m_pModifiedStamp = nullptr;          // 1021
    QPlainTextEdit* m_editDescription = nullptr; // 1012
    QPushButton* m_pChoosePath = nullptr;        // 1005
    QLabel* m_pTargetPath = nullptr;             // 1007
    QCheckBox* m_pUseToolFolder = nullptr;       // 1006
    QPushButton* m_pSelectSource = nullptr;      // 1023
    QPushButton* m_pConvert = nullptr;           // 1025
    QProgressBar* m_pProgress = nullptr;         // 1024
    QLabel* m_pSourceLabel = nullptr;

    std::string m_strConvertSource;
    std::thread m_convertThread;
    QTimer* m_pConvertTimer = nullptr;
    std::atomic<bool> m_bConvertStop{false};
    std::atomic<bool> m_bConvertFinished{false};
    std::atomic<std::int64_t> m_nConvertDone{0};
    std::atomic<std::int64_t> m_nConvertTotal{0};
    std::optional<Status> m_convertStatus; // written by the worker before m_bConvertFinished
};
