#include "PrintedJobWnd.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <ctime>
#include <fstream>
#include <set>

#include "FileUtil.h"
#include "IPrintJobHandle.h"
#include "Log.h"
#include "PathElide.h"
#include "SettingsStore.h"
#include "StringTable.h"
#include "UIInterface.h"
#include "WindowThread.h"

namespace {

constexpr int kColumnWidths[kHistoryColumns] = {200, 120, 120, 64, 120};
constexpr int kMaxColumnWidth = 4000;
// Dragging a divider resizes on every mouse move; the profile is written once it rests.
constexpr int kSaveWidthsAfterMs = 500;

} // namespace

std::array<int, kHistoryColumns> ParseHistoryColumnWidths(std::string_view text, int nMinWidth) {
    std::array<int, kHistoryColumns> widths;
    std::copy(std::begin(kColumnWidths), std::end(kColumnWidths), widths.begin());
    for (int i = 0; i < kHistoryColumns && !text.empty(); ++i) {
        const std::size_t nComma = text.find(',');
        std::string_view item = text.substr(0, nComma);
        text = nComma == std::string_view::npos ? std::string_view() : text.substr(nComma + 1);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ')
            item.remove_suffix(1);
        int nWidth = 0;
        const auto [pEnd, ec] = std::from_chars(item.data(), item.data() + item.size(), nWidth);
        // A column dragged shut would stay out of reach: too narrow a width is no width.
        if (ec == std::errc() && pEnd == item.data() + item.size() && nWidth >= nMinWidth &&
            nWidth <= kMaxColumnWidth)
            widths[std::size_t(i)] = nWidth;
    }
    return widths;
}

std::string FormatHistoryColumnWidths(const std::array<int, kHistoryColumns>& widths) {
    std::string s;
    for (int nWidth : widths)
        s += (s.empty() ? "" : ",") + std::to_string(nWidth);
    return s;
}

CPrintedJobWnd::CPrintedJobWnd(const std::string& strHome, QWidget* pParent)
    : QTableView(pParent), m_strHistoryPath(PreparePrintedHistory(strHome)), m_model(m_strHistoryPath) {
    bool bWhole = true;
    m_model.Load(&bWhole);
    m_bFileDamaged = !bWhole;
    setModel(&m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setWordWrap(false); // one line per job, as in the queue
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    verticalHeader()->hide();
    // Rows of one height: the list never measures 100,000 rows.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The file's end tells jobs apart; the whole path is the cell's tooltip.
    setItemDelegateForColumn(0, new CPathElideDelegate(this));
    // The given widths, unless the operator left others: a divider dragged or double-clicked
    // (which fits the column to its texts, as QTableView does) is kept for the next start.
    const std::array<int, kHistoryColumns> widths = ParseHistoryColumnWidths(
        settings::AppProfile().GetString(settings::kSetup, settings::kHistoryColumnWidths, ""),
        horizontalHeader()->minimumSectionSize());
    for (int i = 0; i < kHistoryColumns; ++i)
        setColumnWidth(i, widths[std::size_t(i)]);
    m_pSaveWidths = new QTimer(this);
    m_pSaveWidths->setSingleShot(true);
    m_pSaveWidths->setInterval(kSaveWidthsAfterMs);
    connect(m_pSaveWidths, &QTimer::timeout, this, &CPrintedJobWnd::SaveColumnWidths);
    connect(horizontalHeader(), &QHeaderView::sectionResized, m_pSaveWidths, qOverload<>(&QTimer::start));
}

CPrintedJobWnd::~CPrintedJobWnd() {
    if (m_pSaveWidths->isActive())
        SaveColumnWidths();
    // Every change is in the file already, unless writing it failed.
    if (m_bFileBehind)
        SaveHistory();
}

std::array<int, kHistoryColumns> CPrintedJobWnd::ColumnWidths() const {
    std::array<int, kHistoryColumns> widths{};
    for (int i = 0; i < kHistoryColumns; ++i)
        widths[std::size_t(i)] = columnWidth(i);
    return widths;
}

void CPrintedJobWnd::SaveColumnWidths() {
    m_pSaveWidths->stop();
    const std::string strWidths = FormatHistoryColumnWidths(ColumnWidths());
    CIniFile& profile = settings::AppProfile();
    if (profile.GetString(settings::kSetup, settings::kHistoryColumnWidths, "") == strWidths)
        return;
    if (Status s = profile.WriteString(settings::kSetup, settings::kHistoryColumnWidths, strWidths); !s)
        LogError("history", "cannot keep the column widths: " + s.Error());
}

bool CPrintedJobWnd::IsPrinterConnected() const {
    return !m_fnConnected || m_fnConnected();
}

void CPrintedJobWnd::AddPrintedJob(const PrintedJobRecord& record) {
    const PrintedRow row = PrintedRowOf(record);
    RunOnWindowThread(this, [this, &row] {
        // A record is appended; a damaged file, or one a failed write left behind, is rewritten.
        if (m_bFileDamaged || m_bFileBehind) {
            m_model.AddUnsaved(row);
            SaveHistory();
        } else if (Status s = m_model.Append(row); !s) {
            LogError("history", s.Error());
            m_bFileBehind = true;
        }
    });
}

// selectedRows promises no order; the set sorts it, so a selection made as 7, 2 comes back as 2,
// 7.
std::vector<int> CPrintedJobWnd::SelectedRowIndices() const {
    std::set<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.insert(index.row());
    return {rows.begin(), rows.end()};
}

void CPrintedJobWnd::SaveHistory() {
    // The rows of a damaged file were read shifted: the file as it was is kept before it goes.
    if (m_bFileDamaged) {
        if (!KeepDamagedPrintedHistory(m_strHistoryPath, std::time(nullptr))) {
            // Without a kept copy nothing is overwritten; both flags stay set, so the next save
            // tries to keep the copy again.
            m_bFileBehind = true;
            return;
        }
        m_bFileDamaged = false;
    }
    // Failing to write keeps the old file and tries again at the next change and at exit.
    const Status s = m_model.Rewrite();
    if (!s)
        LogError("history", s.Error());
    m_bFileBehind = !s;
}

void CPrintedJobWnd::OnDeleteRecords() {
    if (!IsPrinterConnected())
        return;
    const std::vector<int> rows = SelectedRowIndices();
    if (rows.empty())
        return;
    const int nScroll = verticalScrollBar()->value();
    m_model.Remove(rows);
    verticalScrollBar()->setValue(nScroll);
    SaveHistory();
}

void CPrintedJobWnd::OnMoveToQueue() {
    if (!IsPrinterConnected())
        return;
    const std::vector<int> rows = SelectedRowIndices();
    if (rows.empty())
        return;
    std::vector<std::string> found;
    std::string strMissing;
    for (int nRow : rows) {
        const std::string strPath = m_model.Row(nRow)[0];
        if (std::ifstream(strPath, std::ios::binary).is_open())
            found.push_back(strPath);
        else
            strMissing += "\r\n    " + strPath;
    }
    if (!strMissing.empty()) {
        ShowMessageBox(this, QString::fromUtf8(LoadResString(17)) + QString::fromStdString(strMissing),
                       QString::fromUtf8(LoadResString(6)));
        return;
    }
    IPrintJobHandle* pQueue = GetPrintJobHandle();
    if (!pQueue)
        return;
    for (const std::string& strPath : found)
        pQueue->AddJob(strPath, true, true, 1, 0, 100, 1);
    pQueue->SaveRecentJobs();
}

Status CPrintedJobWnd::ExportRecords(const std::string& strPath) const {
    return m_model.Store().Export(strPath);
}

void CPrintedJobWnd::OnExportRecords() {
    if (!IsPrinterConnected() || rowCount() == 0)
        return;
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.setNameFilter(tr("文本文件(*.txt)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    (void)ExportRecords(dialog.selectedFiles().first().toStdString());
}

void CPrintedJobWnd::contextMenuEvent(QContextMenuEvent* pEvent) {
    if (!isEnabled())
        return;
    QMenu menu(this);
    // Qt shows the text after the tab in the shortcut column; it binds no key.
    menu.addAction(tr("删除 \tDelete"), this, &CPrintedJobWnd::OnDeleteRecords);
    menu.addAction(tr("移动至打印栏 ..."), this, &CPrintedJobWnd::OnMoveToQueue);
    menu.addAction(tr("导出打印记录 ..."), this, &CPrintedJobWnd::OnExportRecords);
    menu.exec(pEvent->globalPos());
}
