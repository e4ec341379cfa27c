#pragma once
// The media-feed gear-ratio test: feeds a nominal 100 mm and, from the distance the operator
// measured, stores a corrected step length in the parameter library.
#include <QDialog>

class QLineEdit;
class QPushButton;

class VertMotorTestDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 272 };
    explicit VertMotorTestDlg(QWidget* pParent = nullptr);

    // Button 1021: the nominal 100 mm feed.
    void OnStartVertTest();
    // Button 1023: refuses a distance that is not a number above zero; otherwise stores the
    // new step length, tells the operator to restart and closes with Accepted.
    void OnCalcGearRatio();
    // True once a new step length was stored.
    bool StepLengthStored() const { return m_bStored; }

    QLineEdit* DistanceEdit() const { return m_pDistance; }
    float MeasuredDistance() const { return m_fDistance; }

private:
    float m_fDistance = 0.0f; // last accepted measurement, mm
    QLineEdit* m_pDistance;
    QPushButton* m_pStartButton;
    QPushButton* m_pCalcButton;
    bool m_bStored = false;
};
