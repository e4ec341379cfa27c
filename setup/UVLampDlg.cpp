/*
 * Shows four lamp boxes, fills them from the machine and writes them back on OK. Each box sits in
 * m_checks under its Lamp value and the flag arrays use the same order, so one loop serves all
 * four in either direction. Cancel sends nothing.
 */
#include "UVLampDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "zentrix.h"

CUVSettingDlg::CUVSettingDlg(QWidget* pParent) : QDialog(pParent) {
    setWindowTitle(tr("UV灯设定"));
    auto* pLayout = new QVBoxLayout(this);
    auto addGroup = [&](const QString& strTitle, Lamp left, Lamp right) {
        auto* pBox = new QGroupBox(strTitle, this);
        auto* pBoxLayout = new QHBoxLayout(pBox);
        m_checks[left] = new QCheckBox(tr("左边"), pBox);
        m_checks[right] = new QCheckBox(tr("右边"), pBox);
        pBoxLayout->addWidget(m_checks[left]);
        pBoxLayout->addWidget(m_checks[right]);
        pLayout->addWidget(pBox);
    };
    // The rows take Lamp values 0 and 2, then 1 and 3: the window groups by direction, the machine
    // calls by side.
    addGroup(tr("UV灯选择-->"), kLeftForward, kRightForward);
    addGroup(tr("UV灯选择<--"), kLeftBackward, kRightBackward);

    auto* pButtons = new QDialogButtonBox(this);
    QPushButton* pOk = pButtons->addButton(tr("确定"), QDialogButtonBox::AcceptRole);
    pButtons->addButton(tr("取消"), QDialogButtonBox::RejectRole);
    pOk->setDefault(true);
    // accept is virtual, so this reaches the override that sends the choices first.
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    pLayout->addWidget(pButtons);

    // A machine that cannot answer leaves every box cleared.
    int flags[kLamps] = {0, 0, 0, 0};
    GetUVLampOpenOrClose(&flags[0], &flags[1], &flags[2], &flags[3]);
    for (int i = 0; i < kLamps; ++i)
        m_checks[i]->setChecked(flags[i] != 0);
}

void CUVSettingDlg::accept() {
    int flags[kLamps];
    for (int i = 0; i < kLamps; ++i)
        flags[i] = m_checks[i]->isChecked() ? 1 : 0;
    SetUVLampOpenOrClose(flags[0], flags[1], flags[2], flags[3]);
    QDialog::accept();
}
