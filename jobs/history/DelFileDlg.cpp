/*
 * Asks whether the jobs are really to be deleted and whether their RIP files go too; the second
 * answer is left in m_bDeleteRipFile for the caller.
 */
#include "DelFileDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CDelFileDlg::CDelFileDlg(QWidget* pParent) : QDialog(pParent) {
    setWindowTitle(tr("任务删除提示"));
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(new QLabel(tr("你真的要删除作业吗?"), this));
    m_pDeleteRipFile = new QCheckBox(tr("同时删除RIP文件"), this);
    pLayout->addWidget(m_pDeleteRipFile);
    auto* pButtons = new QDialogButtonBox(this);
    pButtons->addButton(tr("确定"), QDialogButtonBox::AcceptRole);
    pButtons->addButton(tr("取消"), QDialogButtonBox::RejectRole);
    pLayout->addWidget(pButtons);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CDelFileDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &CDelFileDlg::reject);
}

// Copies the check box before closing, on OK only: after Cancel even a ticked box leaves
// m_bDeleteRipFile at its initial 0.
void CDelFileDlg::accept() {
    m_bDeleteRipFile = m_pDeleteRipFile->isChecked() ? 1 : 0;
    QDialog::accept();
}
