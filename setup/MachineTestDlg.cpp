/*
 * Offers three machine tests in a list and runs the chosen one. The dialog only records a list
 * position on OK; RunMachineTest takes such a position and either opens that test's dialog or
 * calls the length test directly. After Cancel the position is still -1, which RunMachineTest
 * ignores.
 */
#include "MachineTestDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "MachineTestMotor.h"
#include "MachineTestVert.h"
#include "StringIds.h"
#include "StringTable.h"
#include "zentrix.h"

CMachineTestDlg::CMachineTestDlg(QWidget* pParent) : QDialog(pParent), m_pTestList(new QComboBox(this)) {
    setWindowTitle(tr("机器测试"));
    m_pTestList->setObjectName("1020");
    // The order must match the TEST_ values, because the list position is used as the test number.
    for (int nId : {kStrTestMachineLength, kStrTestToothSkip, kStrTestFeedGearRatio})
        m_pTestList->addItem(QString::fromUtf8(LoadResString(nId)));
    m_pTestList->setCurrentIndex(0);

    auto* pButtons = new QDialogButtonBox(this);
    pButtons->addButton(tr("进入测试"), QDialogButtonBox::AcceptRole)->setDefault(true);
    pButtons->addButton(tr("取消"), QDialogButtonBox::RejectRole);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CMachineTestDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &CMachineTestDlg::reject);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pTestList);
    pLayout->addWidget(pButtons);
}

void CMachineTestDlg::accept() {
    m_nTestIndex = m_pTestList->currentIndex();
    QDialog::accept();
}

void RunMachineTest(QWidget* pParent, int nIndex, const std::function<void()>& fnEndProgram) {
    switch (nIndex) {
    case CMachineTestDlg::TEST_MACHINE_LENGTH:
        TestPrinterLength();
        break;
    case CMachineTestDlg::TEST_TOOTH_SKIP: {
        CTestMotor dlg(pParent);
        dlg.exec();
        break;
    }
    case CMachineTestDlg::TEST_GEAR_RATIO: {
        VertMotorTestDlg dlg(pParent);
        dlg.exec();
        // The flag decides, not the result of exec; an empty function would throw if called, hence
        // the second check.
        if (dlg.StepLengthStored() && fnEndProgram)
            fnEndProgram();
        break;
    }
    default:
        break;
    }
}
