#pragma once
// The calibration dialog: prints a calibration pattern on the machine and shows the
// parameter-page library's pages in a tab control, landing on the page where the pattern's
// corrections are entered. Modal; closes with Enter, Esc or the close box.
#include <QDialog>
#include <QRect>
#include <QTimer>
#include <functional>
#include <vector>

class QComboBox;
class QPushButton;
class QTabBar;

// The tab control: a tab row over an area that holds the library's pages as children.
class CAdjustTabCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CAdjustTabCtrl(QWidget* pParent);
    QTabBar* TabBar() const { return m_pTabBar; }
    // The client rectangle less 5 px left, 30 px top, 10 px right, 20 px bottom.
    QRect PageArea() const;

signals:
    void Resized();

protected:
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    QTabBar* m_pTabBar;
};

class CAdjustSetDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 158 };
    explicit CAdjustSetDlg(QWidget* pParent = nullptr);
    ~CAdjustSetDlg() override;

    // What the console says about pattern prints: whether one may start now (the print button
    // follows it), and that one is about to start. Unset, patterns always print.
    void SetPatternPrintRules(std::function<bool()> fnMayPrint, std::function<void()> fnStarting);
    // Prints the selected pattern and selects the tab of its corrections (button 1018).
    void OnPrint();
    // Shows the page of the tab control's current selection if it is a page.
    void OnSelectPage();

    QComboBox* PatternList() const { return m_pPatternList; }
    QPushButton* PrintButton() const { return m_pPrintButton; }
    CAdjustTabCtrl* TabCtrl() const { return m_pTabCtrl; }
    const std::vector<QWidget*>& Pages() const { return m_vecPages; }
    int CurrentPage() const { return m_nCurrentPage; }

    void done(int nResult) override;

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    void LayoutPages();
    void ReleasePages();

    QComboBox* m_pPatternList;
    CAdjustTabCtrl* m_pTabCtrl;
    std::vector<QWidget*> m_vecPages;
    int m_nCurrentPage = 0;
    QPushButton* m_pPrintButton;
    bool m_bPagesReleased = false;
    std::function<bool()> m_fnMayPrint;
    std::function<void()> m_fnPrintStarting;
    QTimer m_ruleTimer;
};
