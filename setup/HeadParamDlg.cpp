#include "HeadParamDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "Dib.h"
#include "Result.h"
#include "SettingsStore.h"
#include "TextColours.h"
#include "WindowThread.h"
#include "zentrix.h"

namespace {
// heads::kArrangementCaptions marked for lupdate (the logic header stays plain C++).
constexpr std::array<const char*, heads::kArrangements> kArrangementTexts = {
    QT_TRANSLATE_NOOP("CHeadParamDlg", "6头6色1组"), QT_TRANSLATE_NOOP("CHeadParamDlg", "12头6色2组"),
    QT_TRANSLATE_NOOP("CHeadParamDlg", "12头4色3组"), QT_TRANSLATE_NOOP("CHeadParamDlg", "16头4色4组")};
// Compares the characters through string_view; comparing the pointers would say nothing about the
// texts. A caption changed in just one of the two places stops the build.
constexpr bool SameArrangementTexts() {
    for (std::size_t i = 0; i < kArrangementTexts.size(); ++i)
        if (std::string_view(kArrangementTexts[i]) != heads::kArrangementCaptions[i])
            return false;
    return true;
}
static_assert(SameArrangementTexts(), "the marked captions must be the logic's");
} // namespace

namespace {

constexpr int kRows = 4;
constexpr int kSpinWidth = 16;
// Screen room left for the window frame and title bar.
constexpr int kFrameRoom = 40;
// Label files are short texts. Anything past this size is not read, so a wrong file cannot fill
// the memory.
constexpr size_t kMaxLabelFileBytes = 64 * 1024;

QString Text(const std::string& str) {
    return QString::fromUtf8(str.data(), static_cast<qsizetype>(str.size()));
}

// Reads at most nMaxBytes; of a larger file, its first nMaxBytes.
Result<std::string> ReadSmallFile(const std::filesystem::path& path, size_t nMaxBytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return Status::Fail("cannot open " + path.string());
    std::string strText(nMaxBytes, '\0');
    file.read(strText.data(), static_cast<std::streamsize>(nMaxBytes));
    strText.resize(static_cast<size_t>(file.gcount()));
    return strText;
}

// The picture frame: the picture scaled to fit with its ratio kept, centred, sunken border.
class CHeadPictureWnd : public QWidget {
public:
    // Keeps a reference, not a copy: the dialog builds this widget first and loads the picture
    // afterwards, and then needs just an update(). The image passed in must therefore be a member
    // that stays in place, not a temporary.
    CHeadPictureWnd(const QImage& picture, QWidget* pParent) : QWidget(pParent), m_picture(picture) {
        setMinimumSize(320, 120);
    }

protected:
    // Paints into an off-screen image first, so the background, picture and border appear together
    // without flicker. With no picture the result is a plain background without a border.
    void paintEvent(QPaintEvent*) override {
        QImage canvas(size(), QImage::Format_RGB32);
        canvas.fill(palette().color(QPalette::Button));
        QPainter painter(&canvas);
        if (!m_picture.isNull() && width() > 2 && height() > 2) {
            const QRect frame = rect();
            int nWidth = frame.width();
            // Fits the width first and falls back to the height when the result is too tall. In a
            // 320 x 120 frame an 800 x 200 picture becomes 320 x 80; a 400 x 300 one would be 240
            // high, so it becomes 160 x 120 and starts at x = 80. The products are 64-bit so that
            // large pictures do not overflow int.
            int nHeight =
                static_cast<int>(static_cast<long long>(m_picture.height()) * nWidth / m_picture.width());
            if (nHeight > frame.height()) {
                nHeight = frame.height();
                nWidth = static_cast<int>(static_cast<long long>(m_picture.width()) * nHeight /
                                          m_picture.height());
            }
            const QRect target(frame.x() + (frame.width() - nWidth) / 2,
                               frame.y() + (frame.height() - nHeight) / 2, nWidth, nHeight);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, m_picture);
            painter.setPen(palette().color(QPalette::Dark));
            painter.drawLine(0, 0, width() - 1, 0);
            painter.drawLine(0, 0, 0, height() - 1);
            painter.setPen(palette().color(QPalette::Base));
            painter.drawLine(0, height() - 1, width() - 1, height() - 1);
            painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
        }
        // Painting on the canvas has to be finished before the canvas is itself drawn.
        painter.end();
        QPainter(this).drawImage(0, 0, canvas); // one copy to the screen
    }

private:
    const QImage& m_picture;
};

} // namespace

CHeadParamDlg::CHeadParamDlg(Kind kind, const std::string& strHome, QWidget* pParent)
    : QDialog(pParent), m_kind(kind), m_strHome(strHome),
      m_slots(kind == Kind::SixColour ? heads::SixColourSlots() : heads::Head32Slots()),
      m_values(m_slots.size()) {
    setWindowTitle(tr("喷头设置"));
    // The blocks open locked, yet their values and the measured ones are read there.
    textcolours::UseReadableDisabledText(this);
    m_nPrinterType = GetPrinterType();
    BuildUi();

    // Opening: fields 0, labels, arrangement, offsets and bases from the settings and the machine.
    CIniFile& profile = settings::SystemProfile();
    if (m_kind == Kind::SixColour) {
        int nStored = settings::ReadInt(profile, settings::kSelectLcLmType);
        // An unknown arrangement would make "设置" zero every head: take the first one.
        if (nStored < 0 || nStored >= heads::kArrangements)
            nStored = 0;
        OnSelectArrangement(nStored);
        if (heads::HidesSixAndTwelveHeads(m_nPrinterType)) {
            m_arrangementButtons[0]->hide();
            m_arrangementButtons[2]->hide();
        }
    }
    LoadLabels();
    for (size_t i = 0; i < m_slots.size(); ++i)
        m_values.vOffset[i] =
            profile.GetInt(settings::kSparyParamFile, heads::kShiftBase + m_slots[i].strKeySuffix, 0) / 10.0;
    ReadBack();
    ShowValues();
    UpdateEnabled();
    Refresh();

    const std::filesystem::path picturePath = std::filesystem::path(m_strHome) / "Display.bmp";
    if (std::FILE* pFile = std::fopen(picturePath.c_str(), "rb")) {
        CDib dib;
        if (dib.ReadChecked(pFile))
            m_picture = dib.CreateBitmap();
        std::fclose(pFile);
    }
    m_pPicture->update();

    m_timer.setSingleShot(true);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    m_timer.start();
    FitToScreen();
}

CHeadParamDlg::~CHeadParamDlg() = default;

// The outer layout holds exactly two items, the scroll area and then the button row. FitToScreen
// fetches the button row as item 1, so a change of this order must be made there too.
void CHeadParamDlg::BuildUi() {
    // The head rows scroll; the button row below them is always in reach.
    auto* pOuter = new QVBoxLayout(this);
    m_pScroll = new QScrollArea(this);
    m_pScroll->setWidgetResizable(true);
    m_pScroll->setFrameShape(QFrame::NoFrame);
    m_pContent = new QWidget(m_pScroll);
    auto* pLayout = new QVBoxLayout(m_pContent);
    pLayout->setContentsMargins(0, 0, 0, 0);
    m_pBaseCheck = new QCheckBox(tr("喷头基准参数"), this);
    m_pOffsetCheck = new QCheckBox(tr("喷头偏移基准参数"), this);
    m_pTemperatureCheck = new QCheckBox(tr("喷头的温度(C)"), this);
    // These boxes and the arrangement buttons are connected through clicked, which setChecked does
    // not emit. Setting a state from code therefore does not run the handlers.
    connect(m_pBaseCheck, &QCheckBox::clicked, this, [this] { OnToggleBase(); });
    connect(m_pOffsetCheck, &QCheckBox::clicked, this, [this] { OnToggleOffset(); });
    connect(m_pTemperatureCheck, &QCheckBox::clicked, this, [this] { OnToggleTemperature(); });

    pLayout->addWidget(m_pBaseCheck);
    pLayout->addWidget(BuildBlock(kBase));
    pLayout->addWidget(m_pOffsetCheck);
    pLayout->addWidget(BuildBlock(kOffset));
    auto* pVoltageBox = new QGroupBox(tr("喷头的电压(V)"), this);
    auto* pVoltageLayout = new QVBoxLayout(pVoltageBox);
    pVoltageLayout->addWidget(BuildBlock(kVoltage));
    pLayout->addWidget(pVoltageBox);
    pLayout->addWidget(m_pTemperatureCheck);
    pLayout->addWidget(BuildBlock(kTemperature));

    // m_picture is still null here; the constructor loads it after the widgets are built.
    m_pPicture = new CHeadPictureWnd(m_picture, this);
    pLayout->addWidget(m_pPicture, 1);
    m_pScroll->setWidget(m_pContent);
    pOuter->addWidget(m_pScroll, 1);

    auto* pButtons = new QHBoxLayout;
    if (m_kind == Kind::SixColour) {
        m_pArrangementGrid = new QGridLayout;
        for (int n = 0; n < heads::kArrangements; ++n) {
            auto* pRadio = new QRadioButton(tr(heads::kArrangementCaptions[static_cast<size_t>(n)]), this);
            connect(pRadio, &QRadioButton::clicked, this, [this, n] { OnSelectArrangement(n); });
            m_arrangementButtons[static_cast<size_t>(n)] = pRadio;
        }
        PlaceArrangementButtons(heads::kArrangements);
        pButtons->addLayout(m_pArrangementGrid);
    }
    pButtons->addStretch(1);
    m_pApply = new QPushButton(tr("设置"), this);
    auto* pClose = new QPushButton(tr("关闭"), this);
    // Neither button takes Enter, so pressing it in a number field does not send values to the
    // machine or close the dialog.
    m_pApply->setAutoDefault(false);
    pClose->setAutoDefault(false);
    connect(m_pApply, &QPushButton::clicked, this, [this] { OnApply(); });
    connect(pClose, &QPushButton::clicked, this, [this] { reject(); });
    pButtons->addWidget(m_pApply);
    pButtons->addWidget(pClose);
    pOuter->addLayout(pButtons);
}

// Can be called again to change the number of columns: a button is taken out of the grid and put
// back at its new place, and the widget itself survives. With 4 columns all four are in one row;
// with 2, buttons 2 and 3 go to the second row.
void CHeadParamDlg::PlaceArrangementButtons(int nColumns) {
    for (int n = 0; n < heads::kArrangements; ++n) {
        QRadioButton* pRadio = m_arrangementButtons[static_cast<size_t>(n)];
        m_pArrangementGrid->removeWidget(pRadio);
        m_pArrangementGrid->addWidget(pRadio, n / nColumns, n % nColumns);
    }
    m_pArrangementGrid->invalidate();
}

// Sizes the dialog to its content, limited to the screen it is on. It runs again whenever the
// visible cells change, so it must give a good result from any earlier state, including a two-row
// button layout.
void CHeadParamDlg::FitToScreen() {
    const QScreen* pScreen = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!pScreen || !layout())
        return;
    // Room for the window frame and title bar that the window system adds.
    const QRect avail = pScreen->availableGeometry().adjusted(0, 0, -kFrameRoom, -kFrameRoom);
    m_pContent->adjustSize();
    const QSize content = m_pContent->sizeHint();
    const QMargins m = layout()->contentsMargins();
    // The arrangement choices take two rows where one is wider than the screen (longer words
    // than the Chinese ones, a narrow screen).
    if (m_pArrangementGrid) {
        // Starts again from one row, as an earlier call may have left two. The row's cached size
        // hint has to be invalidated after each change, or the old width would be measured.
        QLayoutItem* pRow = layout()->itemAt(1);
        PlaceArrangementButtons(heads::kArrangements);
        pRow->invalidate();
        if (m.left() + pRow->sizeHint().width() + m.right() > avail.width()) {
            PlaceArrangementButtons(heads::kArrangements / 2);
            pRow->invalidate();
        }
    }
    // Measured after the choice between one and two rows, since two rows are taller.
    const QSize buttons = layout()->itemAt(1)->sizeHint();
    const int nBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The size wanted without limits. A scroll bar in one direction takes room from the other, so
    // its thickness is added there: with 1040 px available and 1200 wanted, the height is cut to
    // 1040 and the width grows by one bar.
    int nHeight = m.top() + content.height() + layout()->spacing() + buttons.height() + m.bottom();
    int nWidth = m.left() + std::max(content.width(), buttons.width()) + m.right();
    if (nHeight > avail.height())
        nWidth += nBar; // the rows scroll vertically
    if (nWidth > avail.width())
        nHeight += nBar;
    const QSize size(std::min(nWidth, avail.width()), std::min(nHeight, avail.height()));
    setMaximumSize(avail.size());
    resize(size);
    // Kept on the screen: its corner moves in when the dialog grew past the screen's edge.
    QRect frame = frameGeometry();
    const int nFrameW = frame.width() - width(), nFrameH = frame.height() - height();
    const QRect screenRect = pScreen->availableGeometry();
    // right() is the last pixel inside, hence the + 1. On a screen 1920 wide, a dialog of 1000
    // with 16 px of frame may start at x = 904 at most. The inner max keeps the upper bound from
    // falling below the lower one, which std::clamp does not allow, and then the top left corner
    // wins.
    const int x = std::clamp(frame.x(), screenRect.left(),
                             std::max(screenRect.left(), screenRect.right() + 1 - size.width() - nFrameW));
    const int y = std::clamp(frame.y(), screenRect.top(),
                             std::max(screenRect.top(), screenRect.bottom() + 1 - size.height() - nFrameH));
    if (x != frame.x() || y != frame.y())
        move(x, y);
}

// Fits once more, because the screen the dialog opens on can differ from the one measured in the
// constructor.
void CHeadParamDlg::showEvent(QShowEvent* pEvent) {
    QDialog::showEvent(pEvent);
    FitToScreen();
}

QWidget* CHeadParamDlg::BuildBlock(Block block) {
    auto* pBlock = new QWidget(this);
    auto* pGrid = new QGridLayout(pBlock);
    pGrid->setContentsMargins(0, 0, 0, 0);
    const int nColumns = m_kind == Kind::SixColour ? heads::kColours : heads::k32Columns;
    const int nFirstRow = m_kind == Kind::SixColour ? 0 : 1;
    if (m_kind == Kind::Heads32)
        for (int col = 0; col < nColumns; ++col) {
            auto* pCaption =
                new QLabel(QString::fromUtf8(heads::k32ColumnCaptions[static_cast<size_t>(col)]), pBlock);
            pGrid->addWidget(pCaption, 0, col);
            m_columnCaptions.push_back(pCaption); // block by block, base block first
        }
    std::vector<Cell>& cells = m_cells[block];
    cells.resize(m_slots.size());
    for (int r = 0; r < kRows; ++r)
        for (int col = 0; col < nColumns; ++col) {
            const int nSlot = r * nColumns + col;
            Cell& cell = cells[static_cast<size_t>(nSlot)];
            auto* pCellWidget = new QWidget(pBlock);
            auto* pCellLayout = new QHBoxLayout(pCellWidget);
            pCellLayout->setContentsMargins(0, 0, 0, 0);
            pCellLayout->setSpacing(2);
            if (m_kind == Kind::SixColour) {
                cell.pLabel = new QLabel(QString::fromUtf8(heads::kColourNames[static_cast<size_t>(col)]) +
                                             QString::number(r + 1),
                                         pCellWidget);
                cell.pLabel->setMinimumWidth(28);
                pCellLayout->addWidget(cell.pLabel);
            }
            cell.pEdit = new QLineEdit(pCellWidget);
            cell.pEdit->setMinimumWidth(48);
            if (block == kVoltage)
                cell.pEdit->setReadOnly(true);
            // The field and its up-down control touch, as one control.
            auto* pField = new QHBoxLayout;
            pField->setSpacing(0);
            pField->addWidget(cell.pEdit, 1);
            pCellLayout->addLayout(pField, 1);
            if (block == kOffset) {
                // An up-down control against its field's right edge, as tall as the field, so
                // the offset rows are as high as the others.
                const int nFieldHeight = cell.pEdit->sizeHint().height();
                cell.pUp = new QToolButton(pCellWidget);
                cell.pDown = new QToolButton(pCellWidget);
                cell.pUp->setArrowType(Qt::UpArrow);
                cell.pDown->setArrowType(Qt::DownArrow);
                cell.pUp->setFixedSize(kSpinWidth, nFieldHeight - nFieldHeight / 2);
                cell.pDown->setFixedSize(kSpinWidth, nFieldHeight / 2);
                for (QToolButton* pButton : {cell.pUp, cell.pDown}) {
                    pButton->setAutoRepeat(true);
                    pButton->setFocusPolicy(Qt::NoFocus);
                    pButton->setIconSize(QSize(kSpinWidth - 6, nFieldHeight / 2 - 4));
                }
                connect(cell.pUp, &QToolButton::clicked, this, [this, nSlot] { OnOffsetSpin(nSlot, -1); });
                connect(cell.pDown, &QToolButton::clicked, this, [this, nSlot] { OnOffsetSpin(nSlot, +1); });
                auto* pSpin = new QVBoxLayout;
                pSpin->setSpacing(0);
                pSpin->addWidget(cell.pUp);
                pSpin->addWidget(cell.pDown);
                pField->addLayout(pSpin);
            }
            pGrid->addWidget(pCellWidget, nFirstRow + r, col);
        }
    m_blocks[block] = pBlock;
    return pBlock;
}

// The index runs over the captions of all blocks in building order. Out of range, and for the
// six-colour kind, which has no captions, the result is null.
QLabel* CHeadParamDlg::ColumnCaption(int nColumn) const {
    return nColumn >= 0 && nColumn < static_cast<int>(m_columnCaptions.size())
               ? m_columnCaptions[static_cast<size_t>(nColumn)]
               : nullptr;
}

void CHeadParamDlg::LoadLabels() {
    const bool bSix = m_kind == Kind::SixColour;
    const std::filesystem::path path =
        std::filesystem::path(m_strHome) / (bSix ? "SparyTongDao.txt" : "SparyTongDao_32Head.txt");
    if (const Result<std::string> text = ReadSmallFile(path, kMaxLabelFileBytes)) {
        const std::vector<std::string> lines =
            heads::ParseLabelLines(*text, bSix ? heads::SixColourLabelLimits() : heads::Head32LabelLimits());
        if (bSix) {
            // A short file labels what it has; the rest keep their usual labels.
            for (size_t i = 0; i < lines.size() && i < m_slots.size(); ++i)
                for (int block = 0; block < kBlocks; ++block)
                    m_cells[static_cast<size_t>(block)][i].pLabel->setText(Text(lines[i]));
            for (size_t n = 0; n < heads::kArrangements && m_slots.size() + n < lines.size(); ++n)
                m_arrangementButtons[n]->setText(Text(lines[m_slots.size() + n]));
        } else {
            for (size_t i = 0; i < m_columnCaptions.size(); ++i)
                if (i % heads::k32Columns < lines.size())
                    m_columnCaptions[i]->setText(Text(lines[i % heads::k32Columns]));
        }
        return;
    }
    if (bSix && heads::HidesSixAndTwelveHeads(m_nPrinterType))
        for (int g = 1; g <= heads::kGroups; ++g)
            for (int c = 0; c < 4; ++c)
                for (int block = 0; block < kBlocks; ++block)
                    m_cells[static_cast<size_t>(block)][static_cast<size_t>((g - 1) * heads::kColours + c)]
                        .pLabel->setText(QString::fromUtf8(heads::Model7Label(g, c)));
}

// Works out the base values from what the machine holds, the stored base and the offset. vOffset
// must already be filled. The place read comes from the slot itself, not from Indexes, so the
// chosen arrangement plays no part.
void CHeadParamDlg::ReadBack() {
    // The library call gets a bare pointer and no length, so the buffer has kHeadArrayMax entries
    // whichever kind is shown.
    std::vector<int> machine(zentrix::kHeadArrayMax, 0);
    GetPrintHeadParam(machine.data());
    CIniFile& profile = settings::SystemProfile();
    for (size_t i = 0; i < m_slots.size(); ++i) {
        const int nStored =
            profile.GetInt(settings::kSparyParamFile, heads::kSprayBase + m_slots[i].strKeySuffix, 0);
        m_values.vBase[i] = heads::ReadBackBase(machine[static_cast<size_t>(m_slots[i].nReadBackIndex)],
                                                nStored, m_values.vOffset[i]);
    }
}

// One entry per slot: the slot's place in the machine's arrays, or a negative number when it is
// not used. For the six-colour kind the result follows m_nArrangement, so it must be fetched again
// after a change.
std::vector<int> CHeadParamDlg::Indexes() const {
    return m_kind == Kind::SixColour ? heads::SixColourIndexes(m_nArrangement) : heads::Head32Indexes();
}

int CHeadParamDlg::ArraySize() const {
    return m_kind == Kind::SixColour ? zentrix::kHeadArraySize : zentrix::kHeadArraySize32;
}

bool CHeadParamDlg::SlotInUse(int nSlot) const {
    const std::vector<int> indexes = Indexes();
    return nSlot >= 0 && nSlot < static_cast<int>(indexes.size()) && indexes[static_cast<size_t>(nSlot)] >= 0;
}

// Writes the machine's readings straight into the fields without touching m_values. Unused slots
// are skipped, as their index is negative.
void CHeadParamDlg::Refresh() {
    const std::vector<int> indexes = Indexes();
    std::vector<int> machine(zentrix::kHeadArrayMax, 0);
    GetPrintHeadPressure(machine.data());
    for (size_t i = 0; i < indexes.size(); ++i)
        if (indexes[i] >= 0)
            m_cells[kVoltage][i].pEdit->setText(
                Text(heads::FormatTenths(machine[static_cast<size_t>(indexes[i])])));
    if (m_pTemperatureCheck->isChecked())
        return; // the operator is editing set points there
    // Zeroes the buffer again, so that a temperature call that fills in nothing leaves zeros and
    // not the voltages read above.
    machine.assign(zentrix::kHeadArrayMax, 0);
    GetPrintHeadTempreture(machine.data());
    for (size_t i = 0; i < indexes.size(); ++i)
        if (indexes[i] >= 0)
            m_cells[kTemperature][i].pEdit->setText(
                Text(heads::FormatTenths(machine[static_cast<size_t>(indexes[i])])));
}

// The next wait starts when the reading is finished, so there is a full second between the end of
// one reading and the start of the next.
void CHeadParamDlg::OnTimer() {
    m_timer.stop();
    Refresh();
    m_timer.start(1000);
}

// Copies the three editable blocks into m_values; the voltages are display only. A good number is
// taken even when another field is bad, and a bad field keeps its previous value. There is one
// message however many fields are wrong, and the first bad one gets the focus, in the order base,
// offset, temperature. Cells that are hidden or disabled are checked as well.
bool CHeadParamDlg::TakeFields() {
    QLineEdit* pFirstBad = nullptr;
    auto take = [&](Block block, std::vector<double>& values) {
        for (size_t i = 0; i < values.size(); ++i) {
            QLineEdit* pEdit = m_cells[block][i].pEdit;
            bool bOk = false;
            const double dValue = pEdit->text().trimmed().toDouble(&bOk);
            if (bOk && std::isfinite(dValue))
                values[i] = dValue;
            else if (!pFirstBad)
                pFirstBad = pEdit;
        }
    };
    take(kBase, m_values.vBase);
    take(kOffset, m_values.vOffset);
    take(kTemperature, m_values.vTemperature);
    if (!pFirstBad)
        return true;
    ShowMessageBox(this, tr("请输入一个数字。"), windowTitle());
    pFirstBad->setFocus();
    pFirstBad->selectAll();
    return false;
}

// Overwrites what is typed in the three blocks, so callers that may have unsaved edits run
// TakeFields first. Voltages are left to Refresh.
void CHeadParamDlg::ShowValues() {
    for (size_t i = 0; i < m_slots.size(); ++i) {
        m_cells[kBase][i].pEdit->setText(Text(heads::FormatValue(m_values.vBase[i])));
        m_cells[kOffset][i].pEdit->setText(Text(heads::FormatValue(m_values.vOffset[i])));
        m_cells[kTemperature][i].pEdit->setText(Text(heads::FormatValue(m_values.vTemperature[i])));
    }
}

// A block can be edited only while its box is ticked, and the voltage block stays disabled. With
// no box ticked there is nothing to send, so the apply button is off too.
void CHeadParamDlg::UpdateEnabled() {
    m_blocks[kBase]->setEnabled(m_pBaseCheck->isChecked());
    m_blocks[kOffset]->setEnabled(m_pOffsetCheck->isChecked());
    m_blocks[kVoltage]->setEnabled(false);
    m_blocks[kTemperature]->setEnabled(m_pTemperatureCheck->isChecked());
    m_pApply->setEnabled(m_pBaseCheck->isChecked() || m_pOffsetCheck->isChecked() ||
                         m_pTemperatureCheck->isChecked());
}

// Used both at opening and for a click on an arrangement button. For the 32-head kind or a number
// out of range it does nothing.
void CHeadParamDlg::OnSelectArrangement(int nArrangement) {
    if (m_kind != Kind::SixColour || nArrangement < 0 || nArrangement >= heads::kArrangements)
        return;
    // Set before the loop, because SlotInUse looks the slots up by this member.
    m_nArrangement = nArrangement;
    m_arrangementButtons[static_cast<size_t>(nArrangement)]->setChecked(true);
    for (size_t i = 0; i < m_slots.size(); ++i) {
        const bool bInUse = SlotInUse(static_cast<int>(i));
        for (auto& cells : m_cells)
            cells[i].pEdit->parentWidget()->setVisible(bInUse);
    }
    // The number of visible cells has changed, and with it the size the dialog needs.
    FitToScreen();
}

// The result of TakeFields is ignored on purpose: the operator has already seen the message, the
// bad field keeps its last good value, and the box still switches.
void CHeadParamDlg::OnToggleBase() {
    (void)TakeFields();
    UpdateEnabled();
}

void CHeadParamDlg::OnToggleOffset() {
    (void)TakeFields();
    UpdateEnabled();
}

// Puts the stored set points in the temperature fields, where the machine's readings were until
// now. TakeFields comes first because ShowValues rewrites the other blocks too, and base or offset
// values just typed would be lost. Set points that were typed but not applied are replaced by the
// stored ones. After unticking, the next Refresh brings the readings back.
void CHeadParamDlg::OnToggleTemperature() {
    (void)TakeFields();
    UpdateEnabled();
    CIniFile& profile = settings::SystemProfile();
    // Set points are stored in tenths, like the offsets: 450 is 45.0.
    for (size_t i = 0; i < m_slots.size(); ++i)
        m_values.vTemperature[i] =
            profile.GetInt(settings::kSparyParamFile, heads::kSprayTempreture + m_slots[i].strKeySuffix, 0) /
            10.0;
    ShowValues();
}

// The fields are read first so that the step starts from the offset now typed in, not from an
// older value. Afterwards just this one field is rewritten.
void CHeadParamDlg::OnOffsetSpin(int nSlot, int nDelta) {
    if (nSlot < 0 || nSlot >= SlotCount())
        return;
    (void)TakeFields();
    const auto i = static_cast<size_t>(nSlot);
    m_values.vOffset[i] = heads::SpinOffset(m_values.vOffset[i], nDelta);
    m_cells[kOffset][i].pEdit->setText(Text(heads::FormatValue(m_values.vOffset[i])));
}

// A failed write is shown to the operator but not reported to the caller, so OnApply goes on with
// its remaining steps.
void CHeadParamDlg::StoreKeys(const heads::KeyValues& keys) {
    const Status status = settings::SystemProfile().WriteStrings(settings::kSparyParamFile, keys);
    if (!status)
        ShowMessageBox(this, Text(status.Error()), QStringLiteral("Error"));
}

// Called on apply and on closing, so the chosen arrangement is remembered even when no values were
// sent.
void CHeadParamDlg::StoreArrangement() {
    if (m_kind != Kind::SixColour)
        return;
    StoreKeys({{settings::kSelectLcLmType.pszKey, std::to_string(m_nArrangement)}});
}

void CHeadParamDlg::OnApply() {
    // Sending a head's old value while its field shows something else would mislead.
    if (!TakeFields())
        return;
    const std::vector<int> indexes = Indexes();
    // The array has one entry per machine position, not per slot; indexes says where each slot's
    // value goes. It is built from the base and offset values and sent whole, even if just the
    // temperature box is ticked.
    std::vector<int> drive = heads::BuildDriveArray(m_values, indexes, ArraySize());
    const std::vector<int> storeOrder =
        m_kind == Kind::SixColour ? heads::SixColourStoreOrder() : heads::Head32StoreOrder();
    const int nPerUnit = m_kind == Kind::SixColour ? heads::kColours : heads::k32Colours;
    // The settings are written only after the machine has accepted the values, so they do not get
    // ahead of it.
    if (SetPrintHeadParam(drive.data()))
        StoreKeys(heads::DriveKeys(m_slots, storeOrder, nPerUnit, m_values));
    // Without the tick the temperature fields show readings, and TakeFields has just copied those
    // into vTemperature. Sending them would turn the current temperatures into set points.
    if (m_pTemperatureCheck->isChecked()) {
        std::vector<int> temperatures = heads::BuildArray(m_values.vTemperature, indexes, ArraySize());
        if (SetPrintHeadTempreture(temperatures.data()))
            StoreKeys(heads::TemperatureKeys(m_slots, storeOrder, m_values));
    }
    StoreArrangement();
}

// The close button, Esc and the title bar's close box all end here. The timer is stopped first, so
// that no reading runs for a closed dialog.
void CHeadParamDlg::reject() {
    m_timer.stop();
    StoreArrangement();
    m_picture = QImage();
    QDialog::reject();
}
