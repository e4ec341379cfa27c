/*
 * Corrects the media step length from a measured feed. The operator starts the feed, measures how
 * far the media went and types it in; OnCalcGearRatio then works out a new step length from the
 * current one and that distance and stores it. StepLengthStored tells the caller, after the dialog
 * has closed, whether a restart is due.
 */
#include "MachineTestVert.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "GearRatio.h"
#include "StringIds.h"
#include "StringTable.h"
#include "WindowThread.h"
#include "palvo.h"
#include "zentrix.h"

VertMotorTestDlg::VertMotorTestDlg(QWidget* pParent)
    : QDialog(pParent), m_pDistance(new QLineEdit(this)),
      m_pStartButton(new QPushButton(QString::fromUtf8(LoadResString(kStrTestStart)), this)),
      m_pCalcButton(new QPushButton(tr("计算齿轮比"), this)) {
    setWindowTitle(tr("步进电机测试"));
    m_pDistance->setObjectName("1048");
    m_pStartButton->setObjectName("1021");
    m_pCalcButton->setObjectName("1023");
    // The starting 0 is refused by OnCalcGearRatio, so a value has to be typed before anything is
    // stored.
    m_pDistance->setText("0");
    // Enter in the field must not feed the media again.
    m_pStartButton->setAutoDefault(false);
    m_pCalcButton->setAutoDefault(false);

    auto* pLayout = new QGridLayout(this);
    pLayout->addWidget(new QLabel(tr("移动的实际距离:"), this), 0, 0);
    pLayout->addWidget(m_pDistance, 0, 1);
    pLayout->addWidget(new QLabel(QString::fromUtf8("mm"), this), 0, 2);
    pLayout->addWidget(m_pStartButton, 1, 0);
    pLayout->addWidget(m_pCalcButton, 1, 1, 1, 2);

    connect(m_pStartButton, &QPushButton::clicked, this, &VertMotorTestDlg::OnStartVertTest);
    connect(m_pCalcButton, &QPushButton::clicked, this, &VertMotorTestDlg::OnCalcGearRatio);
}

void VertMotorTestDlg::OnStartVertTest() {
    VertMotorMove(kGearTestFeedDistance);
}

void VertMotorTestDlg::OnCalcGearRatio() {
    const Result<float> distance = ParseMeasuredDistance(m_pDistance->text().toStdString());
    if (!distance) {
        // Dividing by it would store an infinite, negative or meaningless step length.
        ShowMessageBox(this, tr("请输入实际移动的距离：一个大于0的数字（单位mm）。"), tr("提示"));
        m_pDistance->setFocus();
        m_pDistance->selectAll();
        return;
    }
    m_fDistance = *distance;
    SetVertOneStepLength(CalcVertOneStepLength(GetVertOneStepLength(), m_fDistance));
    // Set before the message box and accept, so it is in place when RunMachineTest reads it after
    // exec returns.
    m_bStored = true;
    ShowMessageBox(this, tr("步进齿轮比参数已经计算完毕，请关闭软件后重新打开"), tr("提示"));
    accept();
}
