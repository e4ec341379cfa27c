// The queue window's answers to the queue core: the operator's questions, each shown as a modal
// dialog on the next turn of the event loop (the core has returned by then) and answered by job
// id, and the panels the core's runs update.
#include <QFileInfo>
#include <QMessageBox>

#include "DelFileDlg.h"
#include "IDrawJobHandle.h"
#include "InkSelectDlg.h"
#include "PreviewPath.h"
#include "PrintJobWnd.h"
#include "PrnHeader.h"
#include "StringIds.h"
#include "StringTable.h"
#include "StringTableQt.h"
#include "UIInterface.h"
#include "WindowThread.h"

// The id and path are captured by value because the lambda runs after the caller has returned,
// when its references may be gone. With the window as context object, Qt drops the queued call if
// the window is destroyed first. The other questions below are built the same way.
void CPrintJobWnd::AskInkAndArea(JobId nJob, const std::string& strPath) {
    QMetaObject::invokeMethod(
        this,
        [this, nJob, strPath] {
            CInkSelectDlg dlg(m_strHome, strPath, this);
            // Stays empty when the dialog is cancelled. The queue is answered in both cases, so
            // the job it asked about is not left waiting for a reply.
            std::optional<SInkAndArea> choice;
            if (dlg.exec() == QDialog::Accepted) {
                SInkAndArea& c = choice.emplace();
                // The order K, C, M, Y, LC, LM is the index order of nInk; whoever reads the array
                // has to use the same one.
                const int inks[6] = {dlg.GetInkK(), dlg.GetInkC(),  dlg.GetInkM(),
                                     dlg.GetInkY(), dlg.GetInkLC(), dlg.GetInkLM()};
                std::copy(std::begin(inks), std::end(inks), c.nInk);
                c.nStartByte = dlg.GetStartByte();
                c.nStartLine = dlg.GetStartLine();
                c.nEndByte = dlg.GetEndByte();
                c.nEndLine = dlg.GetEndLine();
                c.bFlipVertical = dlg.GetFlipVertical();
                c.bFlipHorizontal = dlg.GetFlipHorizontal();
                c.nCopiesAcross = dlg.GetCopiesAcross();
                c.nCopySpacing = dlg.GetCopySpacing();
            }
            Queue().OnInkAnswer(nJob, choice);
        },
        Qt::QueuedConnection);
}

void CPrintJobWnd::ConfirmDeleteReady(const std::vector<JobId>& jobs) {
    QMetaObject::invokeMethod(
        this,
        [this, jobs] {
            CDelFileDlg dlg(this);
            const bool bConfirmed = dlg.exec() == QDialog::Accepted;
            // The choice to delete the file as well counts only together with the confirmation:
            // ticked and then cancelled, it is passed as false.
            Queue().OnDeleteReadyAnswer(jobs, bConfirmed, bConfirmed && dlg.m_bDeleteRipFile != 0);
        },
        Qt::QueuedConnection);
}

void CPrintJobWnd::ConfirmDeleteActive(const std::vector<JobId>& jobs) {
    QMetaObject::invokeMethod(
        this,
        [this, jobs] {
            // Anything but Yes is a refusal, including closing the box with Escape.
            const bool bConfirmed =
                QMessageBox::information(this, QString::fromUtf8(LoadResString(kStrHint)),
                                         QString::fromUtf8(LoadResString(kStrAskDeletePrintingJob)),
                                         QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
            Queue().OnDeleteActiveAnswer(jobs, bConfirmed);
        },
        Qt::QueuedConnection);
}

void CPrintJobWnd::ConfirmNextJob(JobId nJob, const std::string& strPath, int nCopies) {
    QMetaObject::invokeMethod(
        this,
        [this, nJob, strPath, nCopies] {
            // A header that cannot be read leaves both sizes at 0. The question is still asked, so
            // the operator sees 0 by 0 rather than no box at all.
            double dWidthMm = 0, dHeightMm = 0;
            if (auto header = ReadPrnHeader(strPath)) {
                dWidthMm = PrnWidthMm(*header);
                dHeightMm = PrnHeightMm(*header);
            }
            // The arguments must match the format string in order and type: the file name as UTF-8
            // text, two doubles, then an int. The temporary byte array behind constData() lives
            // until the whole expression is done.
            const QString strText =
                QString::asprintf(LoadResString(kStrConfirmNextFormat),
                                  QFileInfo(QString::fromStdString(strPath)).fileName().toUtf8().constData(),
                                  dWidthMm, dHeightMm, nCopies);
            QMessageBox box(QMessageBox::Question, Res(kStrConfirmNextCaption), strText,
                            QMessageBox::Yes | QMessageBox::No, this);
            box.setObjectName("confirmNextJob");
            // A bed not looked at must not start by a stray Enter.
            box.setDefaultButton(QMessageBox::No);
            // exec() blocks in its own event loop, so the queue can change while the box is open;
            // the answer therefore names the job by id and not by row.
            Queue().OnConfirmNextAnswer(nJob, box.exec() == QMessageBox::Yes);
        },
        Qt::QueuedConnection);
}

void CPrintJobWnd::ConfirmReleaseAndStart(const std::vector<JobId>& jobs) {
    QMetaObject::invokeMethod(
        this,
        [this, jobs] {
            QMessageBox box(QMessageBox::Question, Res(kStrHint), Res(kStrReleaseAndStart),
                            QMessageBox::Yes | QMessageBox::No, this);
            box.setObjectName("confirmReleaseAndStart");
            // The ids are those the core asked about, not the current selection, which may have
            // changed by the time the operator answers.
            Queue().OnReleaseAndStartAnswer(jobs, box.exec() == QMessageBox::Yes);
        },
        Qt::QueuedConnection);
}

void CPrintJobWnd::ConfirmStartAnyway(const std::vector<JobId>& jobs, const std::string& strWhy) {
    QMetaObject::invokeMethod(
        this,
        [this, jobs, strWhy] {
            // The reason is put into the format as UTF-8 text, so the format needs exactly one
            // string placeholder.
            QMessageBox box(QMessageBox::Question, Res(kStrWouldNotFinish),
                            QString::asprintf(LoadResString(kStrStartAnywayFormat), strWhy.c_str()),
                            QMessageBox::Yes | QMessageBox::No, this);
            box.setObjectName("confirmStartAnyway");
            // A tank run dry halfway wastes the board: only a deliberate yes starts it.
            box.setDefaultButton(QMessageBox::No);
            Queue().OnStartAnywayAnswer(jobs, box.exec() == QMessageBox::Yes);
        },
        Qt::QueuedConnection);
}

// Unlike the questions, this hands nothing back to the queue. An owned message has this window as
// its parent, the others have none.
void CPrintJobWnd::ShowError(const std::string& strText, const std::string& strCaption, bool bOwned) {
    QMetaObject::invokeMethod(
        this,
        [this, strText, strCaption, bOwned] {
            ShowMessageBox(bOwned ? this : nullptr, QString::fromStdString(strText),
                           QString::fromStdString(strCaption));
        },
        Qt::QueuedConnection);
}

void CPrintJobWnd::ShowAreaPreview() {
    // A fixed name goes where ShowJobPreview otherwise gets a job's path.
    ShowJobPreview("temp");
}

// Works for a single selected row alone, since the preview pane shows one job; with none or
// several selected, or no pane yet, it is left as it is.
void CPrintJobWnd::ReloadSelectedPreview() {
    const std::vector<int> rows = SelectedRows();
    IDrawJobHandle* pDraw = GetDrawJobHandle();
    if (rows.size() != 1 || !pDraw)
        return;
    pDraw->ShowPreviewBitmap(PreviewBitmapPath(m_strHome, RowPath(rows[0])).c_str());
    // Told once a run has printed all its copies, while its row still reads printing: the mark
    // of that job stands at its end, not at the share of the last tick before the end.
    if (RowState(rows[0]) == JobState::Printing)
        pDraw->SetPrintProgress(1.0f);
}

// Null stands for no job in both calls, and emptying m_strShownJob leaves no path recorded as the
// one on show.
void CPrintJobWnd::ClearShownJob() {
    ShowJobPreview(nullptr);
    ShowJobDetails(nullptr);
    m_strShownJob.clear();
}

// The mark is drawn on the selected job's preview, so the fraction counts only if the reporting
// job is the one selected. In the other cases the mark goes back to 0, or another job's picture
// would carry this job's progress. The scale runs to 1.0, the end that ReloadSelectedPreview sets.
void CPrintJobWnd::OnPrintProgress(JobId nJob, double dFraction) {
    const std::vector<JobId> selected = SelectedJobs();
    if (IDrawJobHandle* pDraw = GetDrawJobHandle())
        pDraw->SetPrintProgress(selected.size() == 1 && selected[0] == nJob ? float(dFraction) : 0.0f);
}
