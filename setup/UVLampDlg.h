#pragma once
// "UV灯设定": which UV lamp (left, right) is on for each print direction. The choices live in
// the machine; the dialog reads them at opening and sends them back on "确定".
#include <QCoreApplication>
#include <QDialog>
#include <array>

class QCheckBox;

class CUVSettingDlg : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(CUVSettingDlg)

public:
    // Table order of the machine calls: left -->, left <--, right -->, right <--.
    enum Lamp { kLeftForward, kLeftBackward, kRightForward, kRightBackward, kLamps };

    explicit CUVSettingDlg(QWidget* pParent = nullptr);

    QCheckBox* LampCheck(Lamp lamp) const { return m_checks[lamp]; }
    void accept() override; // "确定": send the four choices, then close

private:
    std::array<QCheckBox*, kLamps> m_checks{};
};
