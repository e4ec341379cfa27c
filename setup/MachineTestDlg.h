#pragma once
// The machine-test chooser and the call that runs the chosen test.
#include <QDialog>
#include <functional>

class QComboBox;

class CMachineTestDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 250 };
    enum { TEST_MACHINE_LENGTH = 0, TEST_TOOTH_SKIP = 1, TEST_GEAR_RATIO = 2 };
    explicit CMachineTestDlg(QWidget* pParent = nullptr);

    // The chosen test; valid after the dialog closed with OK.
    int GetTestIndex() const { return m_nTestIndex; }
    QComboBox* TestList() const { return m_pTestList; }

    void accept() override;

private:
    QComboBox* m_pTestList;
    int m_nTestIndex = -1;
};

// Runs test nIndex with pParent as owner of its dialog; any other index does nothing. After a
// gear-ratio calculation fnEndProgram is called: the new step length needs a restart.
void RunMachineTest(QWidget* pParent, int nIndex, const std::function<void()>& fnEndProgram);
