#pragma once
// The lifetime counters and the maintenance due, for the operator and the service technician:
// one tab with the machine's figures, one with the maintenance tasks (each acknowledged here:
// who did it and a note) above the maintenance log. Both follow the print service while shown.
#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;
class CServiceCounters;
class CServiceMaintenance;

class CCountersDlg : public QDialog {
    Q_OBJECT
public:
    CCountersDlg(CServiceCounters& counters, CServiceMaintenance& maintenance, QWidget* pParent = nullptr);

    QTableWidget* CountersTable() const { return m_pCounters; }
    QTableWidget* TasksTable() const { return m_pTasks; }
    QTableWidget* LogTable() const { return m_pLog; }
    // The selected task is done: asks who and a note, and logs it.
    void OnDone();

private:
    void ShowCounters();
    void ShowMaintenance();
    void UpdateDoneButton();

    CServiceCounters& m_counters;
    CServiceMaintenance& m_maintenance;
    QTableWidget* m_pCounters = nullptr;
    QLabel* m_pSince = nullptr;
    QTableWidget* m_pTasks = nullptr;
    QLabel* m_pNoTasks = nullptr;
    QPushButton* m_pDone = nullptr;
    QTableWidget* m_pLog = nullptr;
    QString m_strLastWho; // offered again for the next task done
};

// Who did a maintenance task, and a note.
class CMaintenanceDoneDlg : public QDialog {
    Q_OBJECT
public:
    CMaintenanceDoneDlg(const QString& strTask, const QString& strWho, QWidget* pParent = nullptr);
    QString Who() const;
    QString Note() const;

private:
    class QLineEdit* m_pWho = nullptr;
    class QLineEdit* m_pNote = nullptr;
};
