/*
 * Shows a job's detail text as a two-column grid of parameter names and values. The constructor
 * creates the grid and its columns; ShowDetailText then replaces all rows on the window's thread,
 * and without a grid it just keeps the text.
 */
#include "JobDetailWnd.h"

#include <QVBoxLayout>

#include "JobDetails.h"
#include "NvControls.h"
#include "StringIds.h"
#include "StringTable.h"
#include "WindowThread.h"

CJobDetailWnd::CJobDetailWnd(QWidget* pParent) : QWidget(pParent) {
    setObjectName(QStringLiteral("Grid_Param"));
    m_pGrid = CreateRegisteredWindow(kNvInfoGridClass, this);
    if (!m_pGrid)
        return; // the control library is not initialised: an empty panel
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(m_pGrid);
    SendGridMessage(m_pGrid, NVGM_INSERTCOLUMN, -1,
                    reinterpret_cast<std::intptr_t>(LoadResString(kStrColumnParameter)));
    SendGridMessage(m_pGrid, NVGM_INSERTCOLUMN, -1,
                    reinterpret_cast<std::intptr_t>(LoadResString(kStrColumnValue)));
    SendGridMessage(m_pGrid, NVGM_SETCOLUMNWIDTH, 0, 100);
    SendGridMessage(m_pGrid, NVGM_SETCOLUMNWIDTH, 1, 116);
}

void CJobDetailWnd::ShowDetailText(const char* pszText) {
    const std::string strText = pszText ? pszText : "";
    // The lambda refers to the local strText, so RunOnWindowThread has to finish it before
    // returning.
    RunOnWindowThread(this, [this, &strText] {
        m_strDetailText = strText;
        if (!m_pGrid)
            return;
        SendGridMessage(m_pGrid, NVGM_DELETEALLROWS, 0, 0);
        for (const DetailRow& row : ParseDetailRows(m_strDetailText)) {
            const std::intptr_t nRow = SendGridMessage(m_pGrid, NVGM_INSERTROW, -1,
                                                       reinterpret_cast<std::intptr_t>(row.strName.c_str()));
            // A row the grid did not insert has no index for its value, so it is skipped and the
            // rest still go in.
            if (nRow < 0)
                continue;
            NvGridCell cell;
            cell.nRow = static_cast<std::int32_t>(nRow);
            // Column 0 got the name with the insert; the value goes into column 1.
            cell.nColumn = 1;
            cell.pszText = row.strValue.c_str();
            SendGridMessage(m_pGrid, NVGM_SETCELLTEXT, reinterpret_cast<std::intptr_t>(&cell), 0);
        }
        m_pGrid->update();
    });
}
