#pragma once
// The ink tanks at the console: each ink's level as the console counts it, its warning level,
// the ratio of estimate to real its fills have measured, and a note (low, not counted since a
// run without drop counts, never recorded); and a refill recorded for one ink, as the ml added,
// the level filled to, or both (a fill that says what it put in calibrates the estimate). It
// writes the home's tanks file, which the running console takes within a second, as it takes
// the command line's.
#include <QDialog>
#include <string>

#include "Tanks.h"

class QComboBox;
class QLineEdit;
class QTreeWidget;

class CInkTanksDlg : public QDialog {
    Q_OBJECT
public:
    CInkTanksDlg(const std::string& strHome, const CIniFile& profile, QWidget* pParent = nullptr);

    // The button's handler, public so that tests drive it.
    void OnRecord();

    QTreeWidget* TankList() const { return m_pList; }
    QComboBox* InkCombo() const { return m_pInk; }
    QLineEdit* AddedEdit() const { return m_pAdded; }
    QLineEdit* FilledToEdit() const { return m_pFilledTo; }

protected:
    virtual void ShowError(const QString& strText, const QString& strCaption);

private:
    void Reload();

    CInkTanks m_tanks;
    STanksSettings m_settings;
    QTreeWidget* m_pList = nullptr;
    QComboBox* m_pInk = nullptr;
    QLineEdit* m_pAdded = nullptr;
    QLineEdit* m_pFilledTo = nullptr;
};
