#pragma once
// The printed-job history tab: the rows of the list are the history, kept in
// PreparePrintedHistory(home) and read from there as they are shown. A printed job is appended
// to the file at once; a deletion rewrites it whole, so a crash loses nothing.
#include <QTableView>
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "IPrintedJobHandle.h"
#include "PrintedHistory.h"
#include "PrintedHistoryModel.h"

class QTimer;

inline constexpr int kHistoryColumns = 5;
// The profile's column widths ("200,120,120,64,120"): a missing, unreadable or out-of-range
// entry (below nMinWidth, above 4000) gives the column its given width.
std::array<int, kHistoryColumns> ParseHistoryColumnWidths(std::string_view text, int nMinWidth);
std::string FormatHistoryColumnWidths(const std::array<int, kHistoryColumns>& widths);

class CPrintedJobWnd : public QTableView, public IPrintedJobHandle {
    Q_OBJECT
public:
    explicit CPrintedJobWnd(const std::string& strHome, QWidget* pParent = nullptr);
    ~CPrintedJobWnd() override;

    // From the print thread: the row is added on the window thread, the caller waits.
    void AddPrintedJob(const PrintedJobRecord& record) override;

    // Every row, read from the file; for tests.
    std::vector<PrintedRow> Rows() const { return m_model.Store().AllRows(); }
    int rowCount() const { return m_model.rowCount(); }
    const std::string& HistoryPath() const { return m_strHistoryPath; }

    std::array<int, kHistoryColumns> ColumnWidths() const;
    // Writes the widths shown into the profile, when they differ from those it holds; a resize
    // does so by itself once the divider rests, and so does the end of the window.
    void SaveColumnWidths();

    // Whether the printer is connected, as the print service's state model says; unset, it is.
    void SetConnectionCheck(std::function<bool()> fn) { m_fnConnected = std::move(fn); }

    // The context menu's commands; each does nothing while the printer is not connected.
    enum { ID_DELETE_RECORDS = 32792, ID_MOVE_TO_QUEUE = 32793, ID_EXPORT_RECORDS = 32795 };
    void OnDeleteRecords();
    void OnMoveToQueue();
    void OnExportRecords(); // asks for the file
    // The export itself, for a chosen file.
    Status ExportRecords(const std::string& strPath) const;

protected:
    void contextMenuEvent(QContextMenuEvent* pEvent) override;

private:
    std::vector<int> SelectedRowIndices() const; // ascending
    void SaveHistory();
    bool IsPrinterConnected() const;

    std::string m_strHistoryPath;
    bool m_bFileDamaged = false; // its line count is no multiple of five; not yet kept aside
    bool m_bFileBehind = false;  // a write failed: the file lacks a change of the list
    CPrintedHistoryModel m_model;
    std::function<bool()> m_fnConnected;
    QTimer* m_pSaveWidths = nullptr;
};
