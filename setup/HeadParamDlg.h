#pragma once
// The print-head parameter dialog "喷头设置" in its two forms: six colours in up to four groups
// (CSparyBaseSetupDlg) and 32 heads of four colours (CSparyBaseSetup32Dlg). Base values and
// offsets make the drive value sent by "设置"; temperatures are set points; voltages and
// measured temperatures refresh every second. The arithmetic lives in HeadParamLogic.h.
#include <QCoreApplication>
#include <QDialog>
#include <QImage>
#include <QTimer>
#include <array>
#include <string>
#include <vector>

#include "HeadParamLogic.h"

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QToolButton;
class QWidget;

class CHeadParamDlg : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(CHeadParamDlg)

public:
    enum class Kind { SixColour, Heads32 };

    // strHome: the console's home folder (label file and "Display.bmp").
    CHeadParamDlg(Kind kind, const std::string& strHome, QWidget* pParent = nullptr);
    ~CHeadParamDlg() override;

    // Handlers, public so that tests drive the dialog without exec().
    void OnApply();
    void OnSelectArrangement(int nArrangement);
    void OnToggleBase();
    void OnToggleOffset();
    void OnToggleTemperature();
    // nDelta: -1 upper arrow (+0.1), +1 lower arrow.
    void OnOffsetSpin(int nSlot, int nDelta);
    void OnTimer();
    void reject() override; // "关闭" and the close box

    // Widgets per grid slot (row by row; six-colour: group × K C M Y LC LM).
    int SlotCount() const { return static_cast<int>(m_slots.size()); }
    QLineEdit* BaseField(int nSlot) const { return m_cells[kBase][nSlot].pEdit; }
    QLineEdit* OffsetField(int nSlot) const { return m_cells[kOffset][nSlot].pEdit; }
    QToolButton* OffsetUp(int nSlot) const { return m_cells[kOffset][nSlot].pUp; }
    QToolButton* OffsetDown(int nSlot) const { return m_cells[kOffset][nSlot].pDown; }
    QLineEdit* VoltageField(int nSlot) const { return m_cells[kVoltage][nSlot].pEdit; }
    QLineEdit* TemperatureField(int nSlot) const { return m_cells[kTemperature][nSlot].pEdit; }
    QLabel* BaseLabel(int nSlot) const { return m_cells[kBase][nSlot].pLabel; }
    QLabel* ColumnCaption(int nColumn) const;
    QCheckBox* BaseCheck() const { return m_pBaseCheck; }
    QCheckBox* OffsetCheck() const { return m_pOffsetCheck; }
    QCheckBox* TemperatureCheck() const { return m_pTemperatureCheck; }
    QRadioButton* ArrangementButton(int n) const { return m_arrangementButtons[static_cast<size_t>(n)]; }
    QPushButton* ApplyButton() const { return m_pApply; }
    int Arrangement() const { return m_nArrangement; }
    bool HasPicture() const { return !m_picture.isNull(); }
    bool TimerActive() const { return m_timer.isActive(); }
    bool SlotInUse(int nSlot) const;
    QScrollArea* RowsArea() const { return m_pScroll; }

protected:
    void showEvent(QShowEvent* pEvent) override;

private:
    enum Block { kBase, kOffset, kVoltage, kTemperature, kBlocks };
    struct Cell {
        QLabel* pLabel = nullptr;
        QLineEdit* pEdit = nullptr;
        QToolButton* pUp = nullptr;
        QToolButton* pDown = nullptr;
    };

    void BuildUi();
    // Sizes the dialog to its rows, at most the screen, and keeps it on the screen.
    void FitToScreen();
    void PlaceArrangementButtons(int nColumns);
    QWidget* BuildBlock(Block block);
    void LoadLabels();
    void ReadBack();
    void Refresh();
    // Fields into m_values; false (after the standard message) when one holds no number.
    bool TakeFields();
    void ShowValues();
    void UpdateEnabled();
    std::vector<int> Indexes() const;
    int ArraySize() const;
    void StoreArrangement();
    void StoreKeys(const heads::KeyValues& keys);
    std::string KeyFile() const;

    Kind m_kind;
    std::string m_strHome;
    std::vector<heads::HeadSlot> m_slots;
    heads::HeadValues m_values;
    int m_nArrangement = 0;
    int m_nPrinterType = 0;

    std::array<std::vector<Cell>, kBlocks> m_cells;
    std::array<QWidget*, kBlocks> m_blocks{};
    std::vector<QLabel*> m_columnCaptions;
    QCheckBox* m_pBaseCheck = nullptr;
    QCheckBox* m_pOffsetCheck = nullptr;
    QCheckBox* m_pTemperatureCheck = nullptr;
    std::array<QRadioButton*, heads::kArrangements> m_arrangementButtons{};
    QGridLayout* m_pArrangementGrid = nullptr; // the six-colour dialog's choices
    QPushButton* m_pApply = nullptr;
    QWidget* m_pPicture = nullptr;
    QScrollArea* m_pScroll = nullptr;
    QWidget* m_pContent = nullptr;
    QImage m_picture;
    QTimer m_timer;
};

class CSparyBaseSetupDlg : public CHeadParamDlg {
public:
    explicit CSparyBaseSetupDlg(const std::string& strHome, QWidget* pParent = nullptr)
        : CHeadParamDlg(Kind::SixColour, strHome, pParent) {}
};

class CSparyBaseSetup32Dlg : public CHeadParamDlg {
public:
    explicit CSparyBaseSetup32Dlg(const std::string& strHome, QWidget* pParent = nullptr)
        : CHeadParamDlg(Kind::Heads32, strHome, pParent) {}
};
