#pragma once
// The ink amount and print-area dialog shown before a print starts: ink per colour, the area
// on the job's preview picture (dragged or typed in mm), flips and copies side by side. On OK
// it saves the chosen part of the shown picture as Preview/temp.bmp; the print start then
// reads the accessors. The area arithmetic is CInkArea's.
#include <QDialog>
#include <QImage>
#include <array>
#include <string>

#include "InkArea.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class QTimer;
class CInkPictureView;

class CInkSelectDlg : public QDialog {
    Q_OBJECT
public:
    CInkSelectDlg(std::string strHome, std::string strJobPath, QWidget* pParent = nullptr);
    ~CInkSelectDlg() override;

    enum EInk { kInkK, kInkC, kInkM, kInkY, kInkLC, kInkLM, kInkCount };

    int GetInkK() const { return m_nInkPercent[kInkK]; }
    int GetInkC() const { return m_nInkPercent[kInkC]; }
    int GetInkM() const { return m_nInkPercent[kInkM]; }
    int GetInkY() const { return m_nInkPercent[kInkY]; }
    int GetInkLC() const { return m_nInkPercent[kInkLC]; }
    int GetInkLM() const { return m_nInkPercent[kInkLM]; }
    int GetStartByte() const { return m_area.GetStartByte(); }
    int GetStartLine() const { return m_area.GetStartLine(); }
    int GetEndByte() const { return m_area.GetEndByte(); }
    int GetEndLine() const { return m_area.GetEndLine(); }
    int GetFlipVertical() const { return m_bFlipVertical; }
    int GetFlipHorizontal() const { return m_bFlipHorizontal; }
    int GetCopiesAcross() const { return m_nCopiesAcross; }
    int GetCopySpacing() const { return m_nCopySpacing; }
    // Where OK saved the chosen part of the picture (empty before OK or when it failed).
    const std::string& GetCapturePath() const { return m_strCapturePath; }

    // Handlers, public so that tests drive them as the controls do.
    void OnOK();
    void OnWholePicture();
    void OnFlipClicked(bool bUpsideDown);
    void OnAreaEdited(CInkArea::EField field);
    void OnSliderMoved(int nSlider); // 0..5 = K, C, M, Y, LC, LM; 6 = all
    // Selection on the picture, in the picture view's coordinates.
    void BeginSelection(int nX, int nY);
    void MoveSelection(int nX, int nY, bool bFinished);

    bool HasPicture() const { return !m_picture.isNull(); }
    InkRect PictureRect() {
        EnsureLayout();
        return m_rcPicture;
    }
    InkRect SelectionRect() const { return m_rcSelection; }
    const CInkArea& Area() const { return m_area; }
    QSlider* Slider(int nSlider) const { return m_pSliders[nSlider]; }
    QLabel* PercentLabel(int nSlider) const { return m_pPercent[nSlider]; }
    QLineEdit* AreaEdit(CInkArea::EField field) const { return m_pAreaEdits[field]; }
    QLineEdit* CopiesEdit() const { return m_pCopiesEdit; }
    QLineEdit* SpacingEdit() const { return m_pSpacingEdit; }
    QLabel* JobSizeLabel() const { return m_pJobSize; }
    QWidget* PictureView() const;

    // The picture as shown (flips applied), drawW x drawH, without the selection marking.
    QImage ShownPicture() const;

private:
    friend class CInkPictureView;
    void TryLoadPicture();
    void Layout(int nViewW, int nViewH);
    // Lays the picture out again when the view's size changed since the last time.
    void EnsureLayout();
    void PaintView(QPainter& painter, int nViewW, int nViewH);
    void AreaToEdits();
    void EditsToArea();
    void SetSliderLabel(int nSlider);

    std::string m_strHome;
    std::string m_strJobPath;
    std::string m_strBitmapPath;
    std::string m_strCapturePath;
    CInkArea m_area;
    int m_bFlipVertical = 0;
    int m_bFlipHorizontal = 0;
    int m_nCopiesAcross = 1;
    int m_nCopySpacing = 0;
    std::array<int, kInkCount> m_nInkPercent = {100, 100, 100, 100, 100, 100};

    QImage m_picture; // the preview bitmap, unscaled
    InkRect m_rcPicture, m_rcSelection, m_rcLastSelection;
    bool m_bDragging = false;
    int m_nLaidOutW = -1, m_nLaidOutH = -1;
    int m_nWaitStep = 0;
    bool m_bSyncingSliders = false;

    CInkPictureView* m_pView = nullptr;
    QLabel* m_pWaiting = nullptr;
    QLabel* m_pJobSize = nullptr;
    std::array<QSlider*, 7> m_pSliders = {};
    std::array<QLabel*, 7> m_pPercent = {};
    std::array<QLineEdit*, 4> m_pAreaEdits = {};
    // The texts last written into them: an edit still showing its text keeps the exact value.
    std::array<QString, 4> m_strAreaShown;
    QCheckBox* m_pUpsideDown = nullptr;
    QCheckBox* m_pMirror = nullptr;
    QLineEdit* m_pCopiesEdit = nullptr;
    QLineEdit* m_pSpacingEdit = nullptr;
    QTimer* m_pRetryTimer = nullptr;
};
