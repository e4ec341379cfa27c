// The queue window's answers to the queue core: the operator's questions and the other panels.
#include <QMessageBox>

#include "DelFileDlg.h"
#include "IDrawJobHandle.h"
#include "IPrintedJobHandle.h"
#include "InkSelectDlg.h"
#include "PreviewPath.h"
#include "PrintJobWnd.h"
#include "StringIds.h"
#include "StringTable.h"
#include "UIInterface.h"
#include "WindowThread.h"

// Runs the dialog modally and returns nothing if it is cancelled, so the caller gets either a
// complete choice or none.
std::optional<SInkAndArea> CPrintJobWnd::AskInkAndArea(const std::string& strPath) {
    CInkSelectDlg dlg(m_strHome, strPath, this);
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    SInkAndArea choice;
    // The position in the array is the ink's index in nInk: K is 0, C 1, M 2, Y 3, LC 4 and LM 5.
    // Changing the order here would assign the inks differently.
    const int inks[6] = {dlg.GetInkK(), dlg.GetInkC(),  dlg.GetInkM(),
                         dlg.GetInkY(), dlg.GetInkLC(), dlg.GetInkLM()};
    std::copy(std::begin(inks), std::end(inks), choice.nInk);
    choice.nStartByte = dlg.GetStartByte();
    choice.nStartLine = dlg.GetStartLine();
    choice.nEndByte = dlg.GetEndByte();
    choice.nEndLine = dlg.GetEndLine();
    choice.bFlipVertical = dlg.GetFlipVertical();
    choice.bFlipHorizontal = dlg.GetFlipHorizontal();
    choice.nCopiesAcross = dlg.GetCopiesAcross();
    choice.nCopySpacing = dlg.GetCopySpacing();
    return choice;
}

// bDeleteRipFile is written only when the dialog is accepted; after a false return it still holds
// the caller's value.
bool CPrintJobWnd::ConfirmDeleteReady(bool& bDeleteRipFile) {
    CDelFileDlg dlg(this);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    bDeleteRipFile = dlg.m_bDeleteRipFile != 0;
    return true;
}

bool CPrintJobWnd::ConfirmDeleteActive() {
    // Only Yes confirms. Closing the box with Escape counts as No.
    return QMessageBox::information(this, QString::fromUtf8(LoadResString(kStrHint)),
                                    QString::fromUtf8(LoadResString(kStrAskDeletePrintingJob)),
                                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void CPrintJobWnd::ShowError(const std::string& strText, const std::string& strCaption, bool bOwned) {
    // Without an owner the box gets a null parent and is not tied to this window.
    ShowMessageBox(bOwned ? this : nullptr, QString::fromStdString(strText),
                   QString::fromStdString(strCaption));
}

void CPrintJobWnd::BuildPreview(const std::string& strPath) {
    if (m_fnBuildPreview)
        m_fnBuildPreview(strPath);
    else
        m_arrPreviewsAsked.push_back(strPath);
}

void CPrintJobWnd::SetPreviewBuilder(std::function<void(const std::string&)> fn) {
    m_fnBuildPreview = std::move(fn);
    // Setting an empty function leaves the waiting paths in the list for a later builder.
    if (!m_fnBuildPreview)
        return;
    // After the window shows, so that a long list of pictures never delays the start.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The list is swapped out before the loop because BuildPreview may append to
            // m_arrPreviewsAsked if the builder has been unset meanwhile, which would upset a loop
            // over the member itself. It also means a second queued call does not build the same
            // paths again.
            std::vector<std::string> asked;
            asked.swap(m_arrPreviewsAsked);
            for (const std::string& strPath : asked)
                if (m_pQueue->Jobs().IndexOfPath(strPath) >= 0)
                    BuildPreview(strPath);
        },
        Qt::QueuedConnection);
}

void CPrintJobWnd::ShowAreaPreview() {
    ShowJobPreview("temp");
}

void CPrintJobWnd::ReloadSelectedPreview() {
    const std::vector<int> rows = SelectedRows();
    // With no row or several rows selected, the picture on show is left as it is.
    if (rows.size() == 1)
        if (IDrawJobHandle* pDraw = GetDrawJobHandle())
            pDraw->ShowPreviewBitmap(PreviewBitmapPath(m_strHome, RowPath(rows[0])).c_str());
}

void CPrintJobWnd::ClearShownJob() {
    ShowJobPreview(nullptr);
    ShowJobDetails(nullptr);
    m_strShownJob.clear();
}

void CPrintJobWnd::AddHistoryRecord(const PrintedJobRecord& record) {
    if (IPrintedJobHandle* pHistory = GetPrintedJobHandle())
        pHistory->AddPrintedJob(record);
}

void CPrintJobWnd::OnPrintProgress(JobId nJob, double dFraction) {
    // The draw panel shows one job, so it gets the fraction only if nJob is the sole selection.
    // Job 7 at 0.4 gives 0.4 when 7 alone is selected, but 0 when 7 and 9 are, or when 9 alone is.
    const std::vector<JobId> selected = SelectedJobs();
    if (IDrawJobHandle* pDraw = GetDrawJobHandle())
        pDraw->SetPrintProgress(selected.size() == 1 && selected[0] == nJob ? float(dFraction) : 0.0f);
}
