/*
 * Shows the machine's lifetime counters on one tab and the maintenance tasks with their log on the
 * other. Both services are held by reference, and their Changed signals run ShowCounters and
 * ShowMaintenance, which refill the tables from the service's present state. Acknowledging a task
 * goes from the selected row through CMaintenanceDoneDlg, which asks who did it and for a note, to
 * the maintenance service, and the tables are then drawn again. m_strLastWho carries the last name
 * over to the next acknowledgement.
 */
#include "CountersDlg.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "CountersService.h"
#include "MaintenanceService.h"
#include "StringIds.h"
#include "StringTable.h"
#include "StringTableQt.h"
#include "WindowThread.h"

namespace {

// Takes milliseconds since the epoch and shows them in the computer's local zone; a time in
// seconds must be multiplied first, as ShowCounters does.
QString TimeText(std::int64_t nMs) {
    return QDateTime::fromMSecsSinceEpoch(nMs).toString("yyyy-MM-dd HH:mm");
}

// Follows the default locale for the decimal sign and digit grouping, so the text is for display
// and not for reading back.
QString Number(double d, int nDecimals) {
    return QLocale().toString(d, 'f', nDecimals);
}

// Starts without rows: a caller sets the row count before it hands rows to SetRow.
QTableWidget* MakeTable(const QStringList& headers, QWidget* pParent) {
    auto* pTable = new QTableWidget(0, int(headers.size()), pParent);
    pTable->setHorizontalHeaderLabels(headers);
    pTable->verticalHeader()->hide();
    pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    pTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    pTable->horizontalHeader()->setStretchLastSection(true);
    return pTable;
}

// The table owns the new items and deletes those they replace. A pointer to an old cell is
// therefore dead after this, and alignment, colour or data set on a cell must be set again.
void SetRow(QTableWidget* pTable, int nRow, const QStringList& cells) {
    for (int i = 0; i < cells.size(); ++i)
        pTable->setItem(nRow, i, new QTableWidgetItem(cells[i]));
}

QString UsedText(const SMaintenanceStatus& s) {
    // A unit that is neither area nor print hours is shown in days. Whichever text is picked gets
    // dUsed as its one argument, so all three need a conversion that fits it.
    const int nFormat = s.task.every.eUnit == EMaintenanceUnit::SquareMetres ? kStrMaintenanceAreaFormat
                        : s.task.every.eUnit == EMaintenanceUnit::PrintHours ? kStrMaintenanceHoursFormat
                                                                             : kStrMaintenanceDaysFormat;
    return QString::asprintf(LoadResString(nFormat), s.dUsed);
}

// Without a default case a compiler can warn when an action is added and not handled; a value
// outside the enum gives an empty cell.
QString EntryText(EMaintenanceAction e) {
    switch (e) {
    case EMaintenanceAction::CountingFrom:
        return Res(kStrMaintenanceCountingFrom);
    case EMaintenanceAction::Done:
        return Res(kStrMaintenanceDoneEntry);
    case EMaintenanceAction::CheckPattern:
        return Res(kStrMaintenanceCheckPatternEntry);
    case EMaintenanceAction::Cleaning:
        return Res(kStrMaintenanceCleaningEntry);
    }
    return {};
}

} // namespace

// The services are kept by reference and must outlive the dialog. Each page is filled once at the
// end, after its widgets exist, since Changed reports later changes and not the present state.
CCountersDlg::CCountersDlg(CServiceCounters& counters, CServiceMaintenance& maintenance, QWidget* pParent)
    : QDialog(pParent), m_counters(counters), m_maintenance(maintenance) {
    setObjectName("CCountersDlg");
    setWindowTitle(Res(kStrCountersTitle));
    auto* pTabs = new QTabWidget(this);

    auto* pCountersPage = new QWidget(pTabs);
    m_pCounters = MakeTable({Res(kStrMaintenanceEntry), QString()}, pCountersPage);
    m_pCounters->setObjectName("counters");
    // With the header hidden, the two labels passed above serve to give the table its two columns.
    m_pCounters->horizontalHeader()->hide();
    m_pSince = new QLabel(pCountersPage);
    auto* pCountersLayout = new QVBoxLayout(pCountersPage);
    pCountersLayout->addWidget(m_pCounters, 1);
    pCountersLayout->addWidget(m_pSince);
    pTabs->addTab(pCountersPage, Res(kStrCountersTab));

    auto* pMaintenancePage = new QWidget(pTabs);
    m_pTasks = MakeTable({Res(kStrMaintenanceTask), Res(kStrMaintenanceEvery), Res(kStrMaintenanceUsed),
                          Res(kStrColumnStatus), Res(kStrMaintenanceLastDone)},
                         pMaintenancePage);
    m_pTasks->setObjectName("tasks");
    m_pNoTasks = new QLabel(Res(kStrMaintenanceNoTasks), pMaintenancePage);
    m_pNoTasks->setWordWrap(true);
    m_pDone = new QPushButton(Res(kStrMaintenanceDoneButton), pMaintenancePage);
    m_pDone->setObjectName("maintenanceDone");
    auto* pDoneRow = new QHBoxLayout;
    pDoneRow->addWidget(m_pNoTasks, 1);
    pDoneRow->addWidget(m_pDone);
    m_pLog = MakeTable({Res(kStrMaintenanceTime), Res(kStrMaintenanceTask), Res(kStrMaintenanceEntry),
                        Res(kStrMaintenanceWhoColumn), Res(kStrMaintenanceNoteColumn)},
                       pMaintenancePage);
    m_pLog->setObjectName("maintenanceLog");
    // The log is for reading; a selection matters in the task table alone, where it decides what
    // the Done button acts on.
    m_pLog->setSelectionMode(QAbstractItemView::NoSelection);
    auto* pMaintenanceLayout = new QVBoxLayout(pMaintenancePage);
    pMaintenanceLayout->addWidget(m_pTasks, 2);
    pMaintenanceLayout->addLayout(pDoneRow);
    pMaintenanceLayout->addWidget(new QLabel(Res(kStrMaintenanceLog), pMaintenancePage));
    pMaintenanceLayout->addWidget(m_pLog, 3);
    pTabs->addTab(pMaintenancePage, Res(kStrMaintenanceTab));

    auto* pButtons = new QDialogButtonBox(this);
    pButtons->addButton(Res(kStrMaintenanceClose), QDialogButtonBox::RejectRole);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pTabs, 1);
    pLayout->addWidget(pButtons);
    resize(720, 520);

    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_pDone, &QPushButton::clicked, this, &CCountersDlg::OnDone);
    connect(m_pTasks, &QTableWidget::itemSelectionChanged, this, &CCountersDlg::UpdateDoneButton);
    connect(&m_counters, &CServiceCounters::Changed, this, &CCountersDlg::ShowCounters);
    connect(&m_maintenance, &CServiceMaintenance::Changed, this, &CCountersDlg::ShowMaintenance);
    ShowCounters();
    ShowMaintenance();
}

void CCountersDlg::ShowCounters() {
    const SLifetimeCounters& c = m_counters.Counters();
    // Label and value side by side, in the order shown; a further pair adds a row with no other
    // change. Counts pass through double, which holds whole numbers exactly up to 2^53. The
    // cleanings by kind come right after their total.
    const std::pair<int, QString> rows[] = {
        {kStrCounterArea, Number(c.dAreaM2, 2)},
        {kStrCounterLines, Number(double(c.nLines), 0)},
        {kStrCounterCopies, Number(double(c.nCopies), 0)},
        {kStrCounterRuns, Number(double(c.nRuns), 0)},
        {kStrCounterHours, Number(c.PrintHours(), 1)},
        {kStrCounterLampLeft, Number(c.LampHours(EUVLamp::Left), 1)},
        {kStrCounterLampRight, Number(c.LampHours(EUVLamp::Right), 1)},
        {kStrCounterCleanings, Number(double(c.Cleanings()), 0)},
        {kStrCounterCleaningsButton, Number(double(c.Cleanings(ECleaningKind::Button)), 0)},
        {kStrCounterCleaningsPanel, Number(double(c.Cleanings(ECleaningKind::PanelKey)), 0)},
        {kStrCounterCleaningsBeforeJob, Number(double(c.Cleanings(ECleaningKind::BeforeJob)), 0)},
        {kStrCounterConnects, Number(double(c.nConnects), 0)},
        {kStrCounterDisconnects, Number(double(c.nDisconnects), 0)},
    };
    m_pCounters->setRowCount(int(std::size(rows)));
    for (int i = 0; i < int(std::size(rows)); ++i) {
        SetRow(m_pCounters, i, {Res(rows[i].first), rows[i].second});
        // Must follow SetRow, whose new items start with the default alignment.
        m_pCounters->item(i, 1)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    // The start is kept in seconds: 1,700,000,000 becomes 1,700,000,000,000 ms for TimeText. At 0
    // or below no start is known and the line stays blank.
    m_pSince->setText(c.nSinceS > 0 ? QString::asprintf(LoadResString(kStrCountersSinceFormat),
                                                        TimeText(c.nSinceS * 1000).toUtf8().constData())
                                    : QString());
}

void CCountersDlg::ShowMaintenance() {
    // The row picked before the refill, or -1 for none. It is picked again below if the table
    // still has that many rows, so a change arriving meanwhile does not take the operator's choice
    // away.
    const int nSelected = m_pTasks->currentRow();
    const std::vector<SMaintenanceStatus> tasks = m_maintenance.Tasks();
    m_pTasks->setRowCount(int(tasks.size()));
    for (int i = 0; i < int(tasks.size()); ++i) {
        const SMaintenanceStatus& s = tasks[std::size_t(i)];
        const QString strLast =
            s.lastDone ? TimeText(s.lastDone->nTimeMs) + "  " + QString::fromStdString(s.lastDone->strWho)
                       : QString();
        SetRow(m_pTasks, i,
               {QString::fromStdString(s.task.strName),
                QString::fromStdString(MaintenanceIntervalText(s.task.every)), UsedText(s),
                Res(s.bDue ? kStrMaintenanceDue : kStrMaintenanceNotDue), strLast});
        // The task's number rides on the first cell, where OnDone reads it back, so acknowledging
        // does not depend on the name shown. Set after SetRow, which has just replaced that cell.
        m_pTasks->item(i, 0)->setData(Qt::UserRole, s.task.nNumber);
        // Nothing has to take the red off again: a task no longer due got a fresh item in SetRow.
        if (s.bDue)
            m_pTasks->item(i, 3)->setForeground(QColor(0xC0, 0x39, 0x2B));
    }
    if (nSelected >= 0 && nSelected < m_pTasks->rowCount())
        m_pTasks->selectRow(nSelected);
    m_pNoTasks->setVisible(tasks.empty());
    // The newest first: what was done last is what is asked about.
    const std::vector<SMaintenanceRecord>& log = m_maintenance.Log();
    constexpr std::size_t kShown = 200;
    const std::size_t nShown = std::min(log.size(), kShown);
    m_pLog->setRowCount(int(nShown));
    for (std::size_t i = 0; i < nShown; ++i) {
        // With 250 records, row 0 shows record 249 and row 199 shows record 50. As nShown is at
        // most the log's size the index cannot go below 0, and an empty log skips the loop.
        const SMaintenanceRecord& r = log[log.size() - 1 - i];
        SetRow(m_pLog, int(i),
               {TimeText(r.nTimeMs), QString::fromStdString(r.strTask), EntryText(r.eAction),
                QString::fromStdString(r.strWho), QString::fromStdString(r.strNote)});
    }
    // Runs while no name is remembered and stops at the newest record that has one, so a name
    // entered in this dialog is not replaced by one from the log.
    for (auto it = log.rbegin(); it != log.rend() && m_strLastWho.isEmpty(); ++it)
        m_strLastWho = QString::fromStdString(it->strWho);
    // Called outright, since a refill that leaves the selection as it was may send no selection
    // signal.
    UpdateDoneButton();
}

void CCountersDlg::UpdateDoneButton() {
    // A table can keep a current row with nothing selected, so both are asked.
    m_pDone->setEnabled(m_pTasks->currentRow() >= 0 && !m_pTasks->selectedItems().isEmpty());
}

void CCountersDlg::OnDone() {
    const int nRow = m_pTasks->currentRow();
    // Also reached without a usable row if called directly; item() gives null for a cell that was
    // never set.
    if (nRow < 0 || !m_pTasks->item(nRow, 0))
        return;
    // Read before the dialog opens. exec() runs an event loop in which Changed can refill the
    // table, after which the same row could hold another task or be gone.
    const int nTask = m_pTasks->item(nRow, 0)->data(Qt::UserRole).toInt();
    CMaintenanceDoneDlg dlg(m_pTasks->item(nRow, 0)->text(), m_strLastWho, this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    const Status status = m_maintenance.Acknowledge(nTask, dlg.Who().toStdString(), dlg.Note().toStdString());
    // A failed save leaves the remembered name and the table as they were, and the task is not
    // shown as done.
    if (!status) {
        ShowMessageBox(this, Res(kStrMaintenanceNotSaved) + QString::fromStdString(status.Error()),
                       Res(kStrCountersTitle));
        return;
    }
    // Offered as the name for the next task, so several done in a row need it typed once.
    m_strLastWho = dlg.Who().trimmed();
    ShowMaintenance();
}

// The task's name goes into the title and is not kept; strWho is the name offered, which may be
// empty.
CMaintenanceDoneDlg::CMaintenanceDoneDlg(const QString& strTask, const QString& strWho, QWidget* pParent)
    : QDialog(pParent) {
    setObjectName("CMaintenanceDoneDlg");
    setWindowTitle(QString::asprintf(LoadResString(kStrMaintenanceDoneFormat), strTask.toUtf8().constData()));
    m_pWho = new QLineEdit(strWho, this);
    m_pWho->setObjectName("who");
    m_pWho->setMaxLength(80);
    m_pNote = new QLineEdit(this);
    m_pNote->setObjectName("note");
    m_pNote->setMaxLength(500);
    auto* pForm = new QFormLayout;
    pForm->addRow(Res(kStrMaintenanceWho), m_pWho);
    pForm->addRow(Res(kStrMaintenanceNote), m_pNote);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pForm);
    pLayout->addWidget(pButtons);
    // OK needs a name that is more than spaces, while the note may stay empty. The first call is
    // made by hand, because the text given to the constructor came before the connection and sent
    // no signal to it.
    const auto allowOk = [this, pButtons] {
        pButtons->button(QDialogButtonBox::Ok)->setEnabled(!m_pWho->text().trimmed().isEmpty());
    };
    connect(m_pWho, &QLineEdit::textChanged, this, allowOk);
    allowOk();
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(420, sizeHint().height());
}

// As typed, with any spaces around it; OnDone trims the copy it remembers.
QString CMaintenanceDoneDlg::Who() const {
    return m_pWho->text();
}

QString CMaintenanceDoneDlg::Note() const {
    return m_pNote->text();
}
