/*
 * Lets the operator choose ink, print area, flips and copies for one job, and keeps the answers in
 * members for the accessors. The area is held twice: in mm in m_area, which decides what is
 * printed, and in view pixels in m_rcSelection, which is what gets painted. Dragging goes from
 * pixels to mm to the edits; typing goes from the edits to mm to pixels. The pixel side holds only
 * for the view size it was laid out for, which EnsureLayout checks. The preview may not exist yet
 * when the dialog opens, so a timer looks for it and the pixel code copes with a null picture.
 */
#include "InkSelectDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Dib.h"
#include "PathElide.h"
#include "PreviewPath.h"
#include "PrnHeader.h"
#include "SettingsStore.h"
#include "StringIds.h"
#include "StringTableQt.h"
#include "TanksDlg.h"

// The picture area: paints through the dialog and hands the mouse to it.
class CInkPictureView : public QWidget {
public:
    explicit CInkPictureView(CInkSelectDlg& dlg) : QWidget(&dlg), m_dlg(dlg) {
        setMinimumSize(320, 240);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        m_dlg.PaintView(painter, width(), height());
    }
    // Qt holds this event back while the widget is hidden, so code that runs before the first show
    // relies on EnsureLayout instead.
    void resizeEvent(QResizeEvent*) override { m_dlg.Layout(width(), height()); }
    void mousePressEvent(QMouseEvent* pEvent) override {
        if (pEvent->button() == Qt::LeftButton)
            m_dlg.BeginSelection(pEvent->position().toPoint().x(), pEvent->position().toPoint().y());
    }
    // While the button is held, moves outside the view arrive too, even with negative coordinates;
    // MoveSelection clamps them.
    void mouseMoveEvent(QMouseEvent* pEvent) override {
        m_dlg.MoveSelection(pEvent->position().toPoint().x(), pEvent->position().toPoint().y(), false);
    }
    void mouseReleaseEvent(QMouseEvent* pEvent) override {
        if (pEvent->button() == Qt::LeftButton)
            m_dlg.MoveSelection(pEvent->position().toPoint().x(), pEvent->position().toPoint().y(), true);
    }

private:
    CInkSelectDlg& m_dlg;
};

namespace {
constexpr int kFrameMargin = 10;
// Slider order of the arrays: K, C, M, Y, LC, LM, all.
constexpr int kAllSlider = 6;
// The ink codes match EInk by index. The last text is only marked for translation here and goes
// through tr when the labels are made.
const char* const kSliderNames[7] = {
    "K", "C", "M", "Y", "LC", "LM", QT_TRANSLATE_NOOP("CInkSelectDlg", "全部")};

// Text that is no number, such as an empty field or "12a", gives fFallback. toFloat reads the C
// locale, so the decimal sign is a point whatever the system's language.
float EditValue(const QLineEdit* pEdit, float fFallback) {
    bool bOk = false;
    const float f = pEdit->text().trimmed().toFloat(&bOk);
    // "nan" and "inf" parse as numbers but no corrections or bounds hold for them.
    return bOk && std::isfinite(f) ? f : fFallback;
}
} // namespace

// Creates the controls first and fills them last: TryLoadPicture uses m_pView, m_pWaiting and
// m_pRetryTimer, and AreaToEdits the four edits, so these must exist before the calls.
CInkSelectDlg::CInkSelectDlg(std::string strHome, std::string strJobPath, QWidget* pParent)
    : QDialog(pParent), m_strHome(std::move(strHome)), m_strJobPath(std::move(strJobPath)) {
    setWindowTitle(tr("墨量选择"));

    auto* pInkRow = new QHBoxLayout;
    // The slider for all inks stands first but keeps index 6, so that 0 to 5 remain the EInk
    // values.
    for (int i : {kAllSlider, 0, 1, 2, 3, 4, 5}) {
        auto* pColumn = new QVBoxLayout;
        m_pSliders[i] = new QSlider(Qt::Vertical, this);
        m_pSliders[i]->setRange(0, 10);
        m_pSliders[i]->setValue(0);
        m_pSliders[i]->setInvertedAppearance(true); // position 0 (100 %) at the top
        // Keys and wheel are turned round as well, so that Up moves the handle up and gives more
        // ink.
        m_pSliders[i]->setInvertedControls(true);
        m_pSliders[i]->setTickPosition(QSlider::TicksRight);
        m_pPercent[i] = new QLabel(QStringLiteral("100"), this);
        // "100" first, "100%" once a slider has moved: room for the wider text from the start,
        // so that the first move shifts nothing.
        m_pPercent[i]->setAlignment(Qt::AlignCenter);
        m_pPercent[i]->setFixedWidth(m_pPercent[i]->fontMetrics().horizontalAdvance(QStringLiteral("100%")) +
                                     4);
        pColumn->addWidget(new QLabel(tr(kSliderNames[i]), this), 0, Qt::AlignHCenter);
        pColumn->addWidget(m_pSliders[i], 1, Qt::AlignHCenter);
        pColumn->addWidget(m_pPercent[i], 0, Qt::AlignHCenter);
        pInkRow->addLayout(pColumn);
        connect(m_pSliders[i], &QSlider::valueChanged, this, [this, i] { OnSliderMoved(i); });
    }

    // A spool job's path is longer than the dialog is wide on a small screen.
    auto* pPathLabel = new CPathLabel(this);
    pPathLabel->setText(tr("文件名："));
    pPathLabel->SetPath(QString::fromStdString(m_strJobPath));
    m_pJobSize = new QLabel(this);
    m_pView = new CInkPictureView(*this);
    m_pWaiting = new QLabel(QStringLiteral("Static"), m_pView);
    m_pWaiting->move(kFrameMargin, kFrameMargin);
    m_pWaiting->resize(300, 24);

    auto* pAreaBox = new QGroupBox(tr("画面起始打印设置(单位：mm)"), this);
    auto* pAreaGrid = new QGridLayout(pAreaBox);
    const char* const kAreaLabels[4] = {QT_TR_NOOP("起始横向距离"), QT_TR_NOOP("起始纵向距离:"),
                                        QT_TR_NOOP("终止横向距离"), QT_TR_NOOP("终止纵向距离:")};
    // The loop runs in the order of EField, which the cast relies on. Two fields share a row: i =
    // 3 gives row 1, label in column 2, edit in column 3.
    for (int i = 0; i < 4; ++i) {
        m_pAreaEdits[i] = new QLineEdit(pAreaBox);
        pAreaGrid->addWidget(new QLabel(tr(kAreaLabels[i]), pAreaBox), i / 2, (i % 2) * 2);
        pAreaGrid->addWidget(m_pAreaEdits[i], i / 2, (i % 2) * 2 + 1);
        const auto field = static_cast<CInkArea::EField>(i);
        // Corrected when the operator leaves the field, not at every keystroke.
        connect(m_pAreaEdits[i], &QLineEdit::editingFinished, this, [this, field] { OnAreaEdited(field); });
    }
    auto* pWhole = new QPushButton(tr("打印整个画面"), pAreaBox);
    pAreaGrid->addWidget(pWhole, 2, 0, 1, 4);

    m_pUpsideDown = new QCheckBox(tr("图像倒印"), this);
    m_pMirror = new QCheckBox(tr("图像镜像"), this);
    m_pCopiesEdit = new QLineEdit(this);
    m_pCopiesEdit->setValidator(new QIntValidator(0, 100000, m_pCopiesEdit));
    m_pSpacingEdit = new QLineEdit(this);
    m_pSpacingEdit->setValidator(new QIntValidator(-100000, 100000, m_pSpacingEdit));
    auto* pCopiesRow = new QHBoxLayout;
    pCopiesRow->addWidget(m_pUpsideDown);
    pCopiesRow->addWidget(m_pMirror);
    pCopiesRow->addWidget(new QLabel(tr("横向打印份数:"), this));
    pCopiesRow->addWidget(m_pCopiesEdit);
    pCopiesRow->addWidget(new QLabel(tr("份"), this));
    pCopiesRow->addWidget(new QLabel(tr("图像间的距离"), this));
    pCopiesRow->addWidget(m_pSpacingEdit);
    pCopiesRow->addWidget(new QLabel(QStringLiteral("mm"), this));

    auto* pButtons = new QDialogButtonBox(this);
    pButtons->addButton(tr("确定"), QDialogButtonBox::AcceptRole);
    pButtons->addButton(tr("取消打印"), QDialogButtonBox::RejectRole);
    // What the tanks hold, and a refill recorded, from where the inks are chosen.
    QPushButton* pTanks = pButtons->addButton(Res(kStrInkTanksButton), QDialogButtonBox::ActionRole);
    pTanks->setObjectName("inkTanksButton");
    connect(pTanks, &QPushButton::clicked, this, [this] {
        CInkTanksDlg dlg(m_strHome, settings::AppProfile(), this);
        dlg.exec();
    });

    auto* pRight = new QVBoxLayout;
    pRight->addWidget(pPathLabel);
    pRight->addWidget(m_pJobSize);
    pRight->addWidget(m_pView, 1);
    pRight->addWidget(pAreaBox);
    pRight->addLayout(pCopiesRow);
    auto* pTop = new QHBoxLayout;
    pTop->addLayout(pInkRow);
    pTop->addLayout(pRight, 1);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pTop);
    pLayout->addWidget(pButtons);

    connect(pWhole, &QPushButton::clicked, this, &CInkSelectDlg::OnWholePicture);
    // The handler toggles flags and does not read the boxes. setChecked emits no clicked, so
    // ticking a box from code would leave the flags behind.
    connect(m_pUpsideDown, &QCheckBox::clicked, this, [this] { OnFlipClicked(true); });
    connect(m_pMirror, &QCheckBox::clicked, this, [this] { OnFlipClicked(false); });
    // Not connected to accept: OnOK keeps the dialog open when the row of copies is too wide.
    connect(pButtons, &QDialogButtonBox::accepted, this, &CInkSelectDlg::OnOK);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The job's size from its header; an unreadable job stays 0 x 0 mm.
    if (Result<PRNHEADER> header = ReadPrnHeader(m_strJobPath)) {
        m_area.SetJob(*header);
        m_pJobSize->setText(QString::fromStdString(m_area.JobSizeText()));
    }
    m_area.SelectWholeJob();
    m_pCopiesEdit->setText(QStringLiteral("1"));
    m_pSpacingEdit->setText(QStringLiteral("0"));
    AreaToEdits();

    m_strBitmapPath = PreviewBitmapPath(m_strHome, m_strJobPath);
    m_pRetryTimer = new QTimer(this);
    m_pRetryTimer->setInterval(700);
    connect(m_pRetryTimer, &QTimer::timeout, this, &CInkSelectDlg::TryLoadPicture);
    TryLoadPicture();
    // Without a file the timer already runs. This covers a file that opened but gave no picture:
    // it is read once more after 700 ms.
    if (m_picture.isNull() && !m_pRetryTimer->isActive())
        m_pRetryTimer->start();
    resize(900, 640);
    Layout(m_pView->width(), m_pView->height());
}

CInkSelectDlg::~CInkSelectDlg() = default;

QWidget* CInkSelectDlg::PictureView() const {
    return m_pView;
}

// One look for the preview, from the constructor and from the timer's ticks. A file that cannot be
// opened counts as not ready and keeps the timer going; one that opens stops it, whether or not it
// holds a picture.
void CInkSelectDlg::TryLoadPicture() {
    std::FILE* pFile = std::fopen(m_strBitmapPath.c_str(), "rb");
    if (!pFile) {
        // Still being built: count the waiting dots and look again at the next tick.
        m_picture = QImage();
        m_pWaiting->setText(QStringLiteral("CREATE PREVIEW") + QString(m_nWaitStep, '.'));
        m_pWaiting->show();
        // 0 to 11 dots, then from the start again; at 700 ms a step a round takes 8.4 s.
        m_nWaitStep = (m_nWaitStep + 1) % 12;
        if (!m_pRetryTimer->isActive())
            m_pRetryTimer->start();
        return;
    }
    m_pRetryTimer->stop();
    CDib dib;
    if (dib.Read(pFile)) // a file that is no BMP says "Read error" itself
        m_picture = dib.CreateBitmap();
    std::fclose(pFile);
    m_pWaiting->setVisible(m_picture.isNull());
    // Called directly because EnsureLayout compares only the view's size, which has not changed
    // since the rectangle was left empty for want of a picture.
    Layout(m_pView->width(), m_pView->height());
    m_pView->update();
}

void CInkSelectDlg::EnsureLayout() {
    if (m_pView->width() != m_nLaidOutW || m_pView->height() != m_nLaidOutH)
        Layout(m_pView->width(), m_pView->height());
}

// Fits the picture into the view less its margins, centred and in proportion: full width first,
// full height if that is too tall. A view of 320 x 240 leaves 300 x 220. A picture of 1000 x 500
// then draws 300 x 150 at (10, 45); one of 500 x 1000 would need a height of 600, so it draws 110
// x 220 at (105, 10).
void CInkSelectDlg::Layout(int nViewW, int nViewH) {
    m_nLaidOutW = nViewW;
    m_nLaidOutH = nViewH;
    // Must be asked before m_rcPicture changes, as it compares with the old rectangle. A whole
    // selection stays exactly whole and is not worked out again from the mm.
    const bool bWasWhole = m_rcSelection.IsUnset() || m_rcSelection == m_rcPicture;
    if (m_picture.isNull()) {
        m_rcPicture = {};
        return;
    }
    // A view smaller than its margins gives 0 here, and ShownPicture then returns a null image.
    const int nAreaW = std::max(0, nViewW - 2 * kFrameMargin),
              nAreaH = std::max(0, nViewH - 2 * kFrameMargin);
    const double dAspect = double(m_picture.width()) / m_picture.height();
    int nDrawW = nAreaW;
    int nDrawH = int(nDrawW / dAspect);
    if (nDrawH > nAreaH) {
        nDrawH = nAreaH;
        nDrawW = int(nDrawH * dAspect);
    }
    const int nX = (nAreaW - nDrawW) / 2 + kFrameMargin, nY = (nAreaH - nDrawH) / 2 + kFrameMargin;
    m_rcPicture = {nX, nY, nX + nDrawW, nY + nDrawH};
    // The selection follows the picture when the view changes size.
    m_rcSelection = bWasWhole ? m_rcPicture : m_area.SelectionFromMm(m_rcPicture);
    m_rcLastSelection = m_rcSelection;
}

// The rectangle already has the picture's proportions, rounded to pixels, so the scaling ignores
// them and fills it exactly. OnOK cuts the capture from this image, which therefore has the size
// on screen and carries the flips.
QImage CInkSelectDlg::ShownPicture() const {
    if (m_picture.isNull() || m_rcPicture.Width() <= 0 || m_rcPicture.Height() <= 0)
        return {};
    const QImage scaled = m_picture.scaled(m_rcPicture.Width(), m_rcPicture.Height(), Qt::IgnoreAspectRatio,
                                           Qt::SmoothTransformation);
    return scaled.mirrored(m_bFlipHorizontal != 0, m_bFlipVertical != 0);
}

void CInkSelectDlg::PaintView(QPainter& painter, int nViewW, int nViewH) {
    EnsureLayout();
    painter.fillRect(0, 0, nViewW, nViewH, palette().button());
    painter.setPen(palette().dark().color());
    painter.drawLine(0, 0, nViewW - 1, 0);
    painter.drawLine(0, 0, 0, nViewH - 1);
    painter.setPen(palette().base().color());
    painter.drawLine(nViewW - 1, 0, nViewW - 1, nViewH - 1);
    painter.drawLine(0, nViewH - 1, nViewW - 1, nViewH - 1);
    const QImage shown = ShownPicture();
    if (shown.isNull())
        return;
    painter.drawImage(m_rcPicture.nLeft, m_rcPicture.nTop, shown);
    if (m_rcSelection.IsUnset())
        m_rcSelection = m_rcLastSelection = m_rcPicture;
    // A drag up or to the left leaves right below left. Only this copy is put in order, since
    // MoveSelection needs left and top as the corner where the drag began.
    const InkRect rc = NormalizeRect(m_rcSelection);
    // The chosen part shows in inverted colours.
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    // This mode inverts what is already painted and ignores the source, so the black has no
    // effect.
    painter.fillRect(QRect(rc.nLeft, rc.nTop, rc.Width(), rc.Height()), Qt::black);
}

void CInkSelectDlg::AreaToEdits() {
    const float f[4] = {m_area.m_fStartX, m_area.m_fStartY, m_area.m_fEndX, m_area.m_fEndY};
    for (int i = 0; i < 4; ++i) {
        // Remembered so that EditsToArea can tell typed text from untouched text: 1234.5678 mm
        // shows as 1234.568, and an edit left alone still stands for 1234.5678.
        m_strAreaShown[std::size_t(i)] = QString::number(double(f[i]), 'f', 3);
        m_pAreaEdits[std::size_t(i)]->setText(m_strAreaShown[std::size_t(i)]);
    }
}

void CInkSelectDlg::EditsToArea() {
    // Only what the operator typed is read back: the three decimals shown would cut a whole
    // picture's last line and byte off.
    float* f[4] = {&m_area.m_fStartX, &m_area.m_fStartY, &m_area.m_fEndX, &m_area.m_fEndY};
    for (std::size_t i = 0; i < 4; ++i)
        if (m_pAreaEdits[i]->text() != m_strAreaShown[i])
            *f[i] = EditValue(m_pAreaEdits[i], *f[i]);
}

// The typed value goes to mm, is corrected, and comes back to the edits, so the operator sees the
// corrected figure. Without a picture the selection is left alone.
void CInkSelectDlg::OnAreaEdited(CInkArea::EField field) {
    EnsureLayout();
    EditsToArea();
    m_area.CorrectTyped(field);
    if (!m_picture.isNull())
        m_rcSelection = m_rcLastSelection = m_area.SelectionFromMm(m_rcPicture);
    AreaToEdits();
    m_pView->update();
}

void CInkSelectDlg::OnWholePicture() {
    EnsureLayout();
    m_area.SelectWholeJob();
    AreaToEdits();
    // Being equal to m_rcPicture is how Layout recognises a whole selection when the view is
    // resized.
    m_rcSelection = m_rcLastSelection = m_rcPicture;
    m_pView->update();
}

// Upside down is a half turn and toggles both directions; mirroring toggles only left and right.
// With both boxes ticked the horizontal flips cancel and the vertical one remains. The selection
// stays where it is on the view.
void CInkSelectDlg::OnFlipClicked(bool bUpsideDown) {
    if (bUpsideDown)
        m_bFlipVertical = !m_bFlipVertical;
    m_bFlipHorizontal = !m_bFlipHorizontal;
    m_pView->update();
}

void CInkSelectDlg::SetSliderLabel(int nSlider) {
    m_pPercent[nSlider]->setText(
        QStringLiteral("%1%").arg(InkPercentFromPosition(m_pSliders[nSlider]->value())));
}

// The slider for all sets the six inks. Moving a single ink sets the slider for all to the lowest
// position, which is the most ink: K at 4 (60 %) and the others at 2 put it at 2 (80 %).
void CInkSelectDlg::OnSliderMoved(int nSlider) {
    if (m_bSyncingSliders)
        return;
    // setValue calls this handler again. Without the flag, moving the slider for all from 0 to 3
    // would set K to 3, find C still at 0 and pull the slider for all back to 0.
    m_bSyncingSliders = true;
    if (nSlider == kAllSlider) {
        for (int i = 0; i < kInkCount; ++i)
            m_pSliders[i]->setValue(m_pSliders[kAllSlider]->value());
        for (int i = 0; i < 7; ++i)
            SetSliderLabel(i);
    } else {
        int nMin = 10;
        for (int i = 0; i < kInkCount; ++i)
            nMin = std::min(nMin, m_pSliders[i]->value());
        m_pSliders[kAllSlider]->setValue(nMin);
        SetSliderLabel(nSlider);
        SetSliderLabel(kAllSlider);
    }
    m_bSyncingSliders = false;
}

// A press in the margin starts at the nearest picture edge. The selection is a single point until
// the first move, and m_rcLastSelection keeps the earlier one until then.
void CInkSelectDlg::BeginSelection(int nX, int nY) {
    EnsureLayout();
    if (m_picture.isNull() || nX < 0 || nY < 0 || nX >= m_pView->width() || nY >= m_pView->height())
        return;
    m_bDragging = true;
    const InkRect rc = ClampRect({nX, nY, nX, nY}, m_rcPicture);
    m_rcSelection = {rc.nLeft, rc.nTop, rc.nLeft, rc.nTop};
}

void CInkSelectDlg::MoveSelection(int nX, int nY, bool bFinished) {
    if (!m_bDragging)
        return;
    m_rcSelection.nRight = nX;
    m_rcSelection.nBottom = nY;
    m_rcSelection = ClampRect(m_rcSelection, m_rcPicture);
    m_rcLastSelection = m_rcSelection;
    // The release takes the same rectangle; the mm were set by the last move.
    if (!bFinished) {
        m_area.SetFromSelection(m_rcSelection, m_rcPicture);
        AreaToEdits();
    } else {
        m_bDragging = false;
    }
    m_pView->update();
}

void CInkSelectDlg::OnOK() {
    EnsureLayout();
    bool bOk = false;
    // toInt gives 0 for an empty field, so copies become 1 and spacing 0. A negative spacing,
    // which the validator lets through, also becomes 0.
    m_nCopiesAcross = std::max(1, m_pCopiesEdit->text().toInt(&bOk));
    m_nCopySpacing = std::max(0, m_pSpacingEdit->text().toInt(&bOk));
    for (int i = 0; i < kInkCount; ++i)
        m_nInkPercent[i] = InkPercentFromPosition(m_pSliders[i]->value());
    EditsToArea();
    if (m_rcLastSelection.IsUnset())
        m_rcLastSelection = m_rcPicture;
    m_rcLastSelection = NormalizeRect(m_rcLastSelection);
    m_area.EnforceMinimumSize();
    // Checked after the area has grown to its minimum, because a wider area widens the row of
    // copies.
    if (!m_area.FitsMachineWidth(m_nCopySpacing, m_nCopiesAcross)) {
        m_pCopiesEdit->setFocus();
        m_pCopiesEdit->selectAll();
        return;
    }
    // The chosen part of the picture as shown, for the preview pane while printing. A failure
    // leaves no file and does not hold up the print.
    m_strCapturePath.clear();
    const std::string strFolder = m_strBitmapPath.substr(0, m_strBitmapPath.find_last_of('/') + 1);
    const std::string strPath = strFolder + "temp.bmp";
    const QImage shown = ShownPicture();
    const InkRect rc = ClampRect(m_rcLastSelection, m_rcPicture);
    if (!shown.isNull() && rc.Width() > 0 && rc.Height() > 0) {
        // From view coordinates to the picture's own: with the picture at (10, 45), a selection
        // starting at (60, 95) is cut from (50, 50).
        const QImage part =
            shown.copy(rc.nLeft - m_rcPicture.nLeft, rc.nTop - m_rcPicture.nTop, rc.Width(), rc.Height());
        if (SaveImageAsBmp24(part, strPath))
            m_strCapturePath = strPath;
    }
    // The pane shows this file while the job prints: one left by an earlier print would show
    // another job's picture.
    if (m_strCapturePath.empty()) {
        // With an error code remove does not throw, and a file that is not there is no error.
        std::error_code ec;
        std::filesystem::remove(strPath, ec);
    }
    // OK is possible while the preview is still awaited, so the ticks have to be ended here.
    m_pRetryTimer->stop();
    accept();
}
