/*
 * Goes through the widgets or menu items of one scene and records a finding for a text that holds
 * forbidden characters, lacks room or lies over another. Check and CheckMenu do the walking;
 * CheckWidget picks a branch by widget class, hands texts to Language and measured widths to Fits,
 * and these report through Add. Sizes are read from the widgets as they stand, so a window must be
 * shown and laid out before Check is called. Findings, scene names and the text count build up
 * over calls, and Report joins the findings at the end.
 */
#include "TextAudit.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTextEdit>
#include <algorithm>

namespace {

// A doubled "&&" shows as one ampersand and a single "&" only marks the shortcut letter. The pair
// is parked as \x01 first, since removing single marks would otherwise take both halves: "&Save &&
// Exit" becomes "Save & Exit".
QString Plain(QString str) {
    str.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    str.remove(QLatin1Char('&'));
    str.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return str;
}

// Where a widget is, for the report: its class and object name under its two nearest parents.
QString Where(const QWidget* pWidget) {
    QStringList parts;
    for (const QWidget* p = pWidget; p && parts.size() < 3; p = p->parentWidget()) {
        QString str = QString::fromLatin1(p->metaObject()->className());
        // Names starting with "qt_" are given by Qt to its own inner widgets and would tell the
        // reader of the report nothing.
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_")))
            str += QLatin1Char('#') + p->objectName();
        parts.prepend(str);
        // A dialog can have a parent window too; the path ends at the window that holds the
        // widget.
        if (p->isWindow())
            break;
    }
    return parts.join(QLatin1Char('/'));
}

// Picks the widgets CheckOverlaps compares. An empty label is left out, as it may lie over others
// unseen; the other kinds count even without text, because they draw a frame, button or field.
bool ShowsText(const QWidget* pWidget) {
    if (auto* pLabel = qobject_cast<const QLabel*>(pWidget))
        return !pLabel->text().isEmpty();
    return qobject_cast<const QAbstractButton*>(pWidget) || qobject_cast<const QComboBox*>(pWidget) ||
           qobject_cast<const QLineEdit*>(pWidget) || qobject_cast<const QAbstractSpinBox*>(pWidget) ||
           qobject_cast<const QGroupBox*>(pWidget);
}

// The widest text a spin box shows between its limits.
QString WidestSpinText(const QAbstractSpinBox* pSpin) {
    // Either limit can be the wider one: from -1000 to 5 it is the minimum. A box that is neither
    // of the two number kinds is judged by its present text alone.
    const QLocale locale = pSpin->locale();
    QStringList values;
    if (auto* pInt = qobject_cast<const QSpinBox*>(pSpin)) {
        values << pInt->prefix() + locale.toString(pInt->minimum()) + pInt->suffix()
               << pInt->prefix() + locale.toString(pInt->maximum()) + pInt->suffix();
    } else if (auto* pDouble = qobject_cast<const QDoubleSpinBox*>(pSpin)) {
        for (double d : {pDouble->minimum(), pDouble->maximum()})
            values << pDouble->prefix() + locale.toString(d, 'f', pDouble->decimals()) + pDouble->suffix();
    }
    // The present text is added in any case, so the list is not empty and the result of
    // max_element can be dereferenced.
    values << pSpin->text();
    const QFontMetrics fm = pSpin->fontMetrics();
    return *std::max_element(values.begin(), values.end(), [&](const QString& a, const QString& b) {
        return fm.horizontalAdvance(a) < fm.horizontalAdvance(b);
    });
}

} // namespace

// Lines are drawn below one another, so the widest one counts, not the sum. An empty text gives 0.
int TextWidth(const QFontMetrics& fm, const QString& strText) {
    int nWidth = 0;
    // Blanks at a line's end take room but show nothing.
    static const QRegularExpression trailing(QStringLiteral("\\s+$"));
    for (QString strLine : Plain(strText).split(QLatin1Char('\n')))
        nWidth = std::max(nWidth, fm.horizontalAdvance(strLine.remove(trailing)));
    return nWidth;
}

// The ranges cover more than Chinese characters: East Asian punctuation, kana and full-width forms
// are in them, so a full-width colon left in an English text is found too.
CTextAudit::CTextAudit(bool bNoChinese, std::map<QString, QString> allowed, QSize smallestScreen)
    : m_bNoChinese(bNoChinese), m_allowed(std::move(allowed)), m_smallestScreen(smallestScreen),
      m_cjk(QStringLiteral("[\\x{2e80}-\\x{9fff}\\x{f900}-\\x{faff}\\x{ff00}-\\x{ffef}]")) {}

void CTextAudit::Add(const QString& strScene, const QString& strWhere, const QString& strText,
                     const QString& strProblem) {
    m_findings.push_back({strScene, strWhere, strText, strProblem});
}

void CTextAudit::Language(const QString& strScene, const QString& strWhere, const QString& strText) {
    if (strText.isEmpty())
        return;
    // Counted before the language test, so TextsSeen grows in runs that permit Chinese as well.
    ++m_nTexts;
    if (!m_bNoChinese || !m_cjk.match(strText).hasMatch())
        return;
    // The whole text must equal an allowed entry; an allowed word inside a longer sentence is
    // still a finding. Widgets pass their text with its "&" marks, so the entry needs them too.
    if (m_allowed.count(strText)) {
        m_allowedSeen.insert(strText);
        return;
    }
    Add(strScene, strWhere, strText, QStringLiteral("Chinese"));
}

// Exact room is enough: 80 px needed in 80 passes, 81 is reported. An empty text is skipped
// because callers add margins to the width, which alone could exceed a narrow widget.
void CTextAudit::Fits(const QString& strScene, const QString& strWhere, const QString& strText, int nNeeded,
                      int nRoom) {
    if (!strText.isEmpty() && nNeeded > nRoom)
        Add(strScene, strWhere, strText,
            QStringLiteral("cut off: needs %1 px, has %2").arg(nNeeded).arg(nRoom));
}

void CTextAudit::CheckDrawn(const QString& strScene, const QString& strWhere, const QString& strText,
                            const QFontMetrics& fm, int nWidth) {
    Language(strScene, strWhere, strText);
    if (nWidth > 0)
        Fits(strScene, strWhere, strText, TextWidth(fm, strText), nWidth);
}

void CTextAudit::Check(const QString& strScene, QWidget* pTop) {
    // A scene may be checked in several calls, for instance once per page; its name is listed
    // once.
    if (!m_scenes.contains(strScene))
        m_scenes << strScene;
    Language(strScene, Where(pTop), pTop->windowTitle());
    // The frame geometry takes in the title bar and borders, which need room on the screen as
    // well.
    const QSize frame = pTop->frameGeometry().size();
    if (pTop->isWindow() &&
        (frame.width() > m_smallestScreen.width() || frame.height() > m_smallestScreen.height()))
        Add(strScene, Where(pTop), pTop->windowTitle(),
            QStringLiteral("window %1x%2 larger than the screen").arg(frame.width()).arg(frame.height()));
    CheckWidget(strScene, pTop);
    CheckOverlaps(strScene, pTop);
    // findChildren goes down through all levels but leaves out pTop, hence the separate calls
    // above. isVisible is false below a hidden parent, so pages that are not in front must be
    // brought there and checked by another call.
    for (QWidget* pChild : pTop->findChildren<QWidget*>()) {
        if (!pChild->isVisible() || pChild->isWindow())
            continue;
        CheckWidget(strScene, pChild);
        CheckOverlaps(strScene, pChild);
    }
}

void CTextAudit::CheckMenu(const QString& strScene, QMenu* pMenu) {
    if (!m_scenes.contains(strScene))
        m_scenes << strScene;
    for (QAction* pAction : pMenu->actions()) {
        if (!pAction->isVisible() || pAction->isSeparator())
            continue;
        Language(strScene, QStringLiteral("QMenu item"), pAction->text());
        // An action without a tip of its own returns its text here, so such an item counts as two
        // texts and can give two findings.
        Language(strScene, QStringLiteral("QMenu item tip"), pAction->toolTip());
        if (pAction->menu())
            CheckMenu(strScene, pAction->menu());
    }
}

// Compares direct children of one parent, whose geometries share the parent's coordinates. Check
// calls this for the parents it visits, so widgets of different parents are not compared.
void CTextAudit::CheckOverlaps(const QString& strScene, QWidget* pParent) {
    std::vector<QWidget*> shown;
    for (QObject* pObject : pParent->children()) {
        auto* pWidget = qobject_cast<QWidget*>(pObject);
        if (pWidget && !pWidget->isWindow() && pWidget->isVisible() && ShowsText(pWidget))
            shown.push_back(pWidget);
    }
    // Starting j after i reports a pair once. Edges that only touch do not intersect: x 0 to 49
    // beside 50 to 99 is fine. The second widget's place goes into the finding's text field.
    for (std::size_t i = 0; i < shown.size(); ++i)
        for (std::size_t j = i + 1; j < shown.size(); ++j)
            if (shown[i]->geometry().intersects(shown[j]->geometry()))
                Add(strScene, Where(shown[i]), Where(shown[j]), QStringLiteral("overlaps"));
}

// The first matching class handles the widget and returns, so the order of the branches matters
// where one class derives from another. A widget of none of these classes has just its tool tip
// and accessible name read.
void CTextAudit::CheckWidget(const QString& strScene, QWidget* pWidget) {
    const QString strWhere = Where(pWidget);
    const QFontMetrics fm = pWidget->fontMetrics();
    QStyle* pStyle = pWidget->style();
    Language(strScene, strWhere + QStringLiteral(" tool tip"), pWidget->toolTip());
    Language(strScene, strWhere + QStringLiteral(" accessible name"), pWidget->accessibleName());

    if (auto* pLabel = qobject_cast<QLabel*>(pWidget)) {
        const QString strText = pLabel->text();
        if (strText.isEmpty())
            return;
        // Tags are taken out first, so an allowed entry for a rich text is written without its
        // markup.
        Language(strScene, strWhere,
                 Qt::mightBeRichText(strText) ? QString(strText).remove(QRegularExpression("<[^>]*>"))
                                              : strText);
        // A wrapping label breaks its lines to the width it has, so what runs short is height. If
        // the text needs 48 px at the present width and the label is 32 high, the last lines are
        // cut.
        if (pLabel->wordWrap()) {
            const int nNeeded = pLabel->heightForWidth(pLabel->width());
            if (nNeeded > pLabel->height())
                Add(strScene, strWhere, strText,
                    QStringLiteral("cut off: needs %1 px high, has %2").arg(nNeeded).arg(pLabel->height()));
        } else {
            // The size hint covers margins and rich text, which measuring the string would miss.
            // Two pixels of missing height are tolerated: a hint of 18 passes in 16 and is
            // reported in 15.
            const QSize hint = pLabel->sizeHint();
            Fits(strScene, strWhere, strText, hint.width(), pLabel->width());
            if (hint.height() > pLabel->height() + 2)
                Add(strScene, strWhere, strText,
                    QStringLiteral("cut off: needs %1 px high, has %2")
                        .arg(hint.height())
                        .arg(pLabel->height()));
        }
        return;
    }
    if (auto* pButton = qobject_cast<QAbstractButton*>(pWidget)) {
        const QString strText = pButton->text();
        Language(strScene, strWhere, strText);
        QStyleOptionButton option;
        option.initFrom(pButton);
        option.text = strText;
        // An icon takes its width plus 4 px from the text's room, so a 16 px icon adds 20. Without
        // text there is nothing to cut off.
        int nIcon = pButton->icon().isNull() || strText.isEmpty() ? 0 : pButton->iconSize().width() + 4;
        // The style knows how much of the button is left for its contents; for check boxes and
        // radio buttons that excludes the indicator.
        QStyle::SubElement content = QStyle::SE_PushButtonContents;
        if (qobject_cast<QCheckBox*>(pButton))
            content = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<QRadioButton*>(pButton))
            content = QStyle::SE_RadioButtonContents;
        else if (!qobject_cast<QPushButton*>(pButton))
            return; // tool buttons and the program's drawn faces, checked on their own
        const QRect rcContent = pStyle->subElementRect(content, &option, pButton);
        Fits(strScene, strWhere, strText, TextWidth(fm, strText) + nIcon, rcContent.width());
        return;
    }
    if (auto* pGroup = qobject_cast<QGroupBox*>(pWidget)) {
        Language(strScene, strWhere, pGroup->title());
        // The title needs 16 px beyond its text: an 84 px title wants a box at least 100 wide.
        Fits(strScene, strWhere, pGroup->title(), TextWidth(fm, pGroup->title()) + 16, pGroup->width());
        return;
    }
    if (auto* pCombo = qobject_cast<QComboBox*>(pWidget)) {
        QStyleOptionComboBox option;
        option.initFrom(pCombo);
        // initFrom fills in what any widget has, such as rectangle and state. Editability and
        // frame belong to the combo box and change the field's rectangle, so they are set by hand.
        option.editable = pCombo->isEditable();
        option.frame = pCombo->hasFrame();
        const QRect rcField =
            pStyle->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, pCombo);
        for (int i = 0; i < pCombo->count(); ++i) {
            const QString strItem = pCombo->itemText(i);
            Language(strScene, strWhere + QStringLiteral(" item"), strItem);
            // An item chosen shows in the field; an editable field scrolls instead.
            if (!pCombo->isEditable())
                Fits(strScene, strWhere + QStringLiteral(" item"), strItem, TextWidth(fm, strItem) + 4,
                     rcField.width());
        }
        return;
    }
    if (auto* pSpin = qobject_cast<QAbstractSpinBox*>(pWidget)) {
        Language(strScene, strWhere, pSpin->text());
        QStyleOptionSpinBox option;
        option.initFrom(pSpin);
        option.frame = pSpin->hasFrame();
        option.buttonSymbols = pSpin->buttonSymbols();
        option.subControls = QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
        const QRect rcField =
            pStyle->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, pSpin);
        // The widest possible value is measured, not the present one: a box showing 5 now may have
        // to show 1000 later.
        const QString strWidest = WidestSpinText(pSpin);
        Fits(strScene, strWhere, strWidest, TextWidth(fm, strWidest) + 4, rcField.width());
        return;
    }
    if (auto* pEdit = qobject_cast<QLineEdit*>(pWidget)) {
        // These are the inner editors of spin boxes and combo boxes, whose texts are handled in
        // the branches above.
        if (qobject_cast<QAbstractSpinBox*>(pEdit->parentWidget()) ||
            qobject_cast<QComboBox*>(pEdit->parentWidget()))
            return;
        Language(strScene, strWhere, pEdit->text());
        Language(strScene, strWhere + QStringLiteral(" placeholder"), pEdit->placeholderText());
        // What the operator types scrolls; a field the program fills must show it whole.
        if (pEdit->isReadOnly() || !pEdit->isEnabled()) {
            QStyleOptionFrame option;
            option.initFrom(pEdit);
            option.lineWidth =
                pEdit->hasFrame() ? pStyle->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, pEdit) : 0;
            // The style's rectangle excludes the frame but not the widget's own text margins, so
            // those go on the needed side. A 60 px text with margins of 3 and 3 needs 70.
            const QRect rcText = pStyle->subElementRect(QStyle::SE_LineEditContents, &option, pEdit);
            const QMargins m = pEdit->textMargins();
            Fits(strScene, strWhere, pEdit->text(), TextWidth(fm, pEdit->text()) + 4 + m.left() + m.right(),
                 rcText.width());
        }
        return;
    }
    if (auto* pTabs = qobject_cast<QTabBar*>(pWidget)) {
        for (int i = 0; i < pTabs->count(); ++i) {
            Language(strScene, strWhere + QStringLiteral(" tab"), pTabs->tabText(i));
            Fits(strScene, strWhere + QStringLiteral(" tab"), pTabs->tabText(i),
                 TextWidth(fm, pTabs->tabText(i)), pTabs->tabRect(i).width());
        }
        // Tabs beyond the bar's end are reached only by scrolling.
        if (pTabs->count() > 0) {
            // right() is the last pixel inside the tab: in a bar 300 wide, 299 still fits and 300
            // does not. The report adds 1 to turn that pixel into a width.
            const QRect rcLast = pTabs->tabRect(pTabs->count() - 1);
            if (rcLast.right() >= pTabs->width())
                Add(strScene, strWhere, pTabs->tabText(pTabs->count() - 1),
                    QStringLiteral("tabs end at %1 px, the bar at %2")
                        .arg(rcLast.right() + 1)
                        .arg(pTabs->width()));
        }
        return;
    }
    // Must come before the item view branch: a header is an item view too and would be read as
    // cells there.
    if (auto* pHeader = qobject_cast<QHeaderView*>(pWidget)) {
        QAbstractItemModel* pModel = pHeader->model();
        if (!pModel)
            return;
        const int nMargin = 2 * pStyle->pixelMetric(QStyle::PM_HeaderMargin, nullptr, pHeader);
        // i is the logical index, which the hidden test, the model and sectionSize agree on even
        // when the user has moved sections.
        for (int i = 0; i < pHeader->count(); ++i) {
            if (pHeader->isSectionHidden(i))
                continue;
            const QString strText = pModel->headerData(i, pHeader->orientation(), Qt::DisplayRole).toString();
            Language(strScene, strWhere + QStringLiteral(" section"), strText);
            // A vertical header's section size is a height and says nothing about the text's
            // width.
            if (pHeader->orientation() == Qt::Horizontal)
                Fits(strScene, strWhere + QStringLiteral(" section"), strText,
                     TextWidth(fm, strText) + nMargin, pHeader->sectionSize(i));
        }
        return;
    }
    if (auto* pView = qobject_cast<QAbstractItemView*>(pWidget)) {
        // Cells hold the jobs' own names and values; only their language is checked.
        QAbstractItemModel* pModel = pView->model();
        if (!pModel)
            return;
        // At most 200 rows are read, to bound the time on long lists. Rows come from directly
        // below the root index, so deeper levels of a tree are not read.
        const int nRows = std::min(pModel->rowCount(pView->rootIndex()), 200);
        for (int r = 0; r < nRows; ++r)
            for (int c = 0; c < pModel->columnCount(pView->rootIndex()); ++c) {
                const QModelIndex index = pModel->index(r, c, pView->rootIndex());
                Language(strScene, strWhere + QStringLiteral(" cell"),
                         index.data(Qt::DisplayRole).toString());
                Language(strScene, strWhere + QStringLiteral(" cell tip"),
                         index.data(Qt::ToolTipRole).toString());
            }
        return;
    }
    if (auto* pText = qobject_cast<QPlainTextEdit*>(pWidget)) {
        Language(strScene, strWhere, pText->toPlainText());
        Language(strScene, strWhere + QStringLiteral(" placeholder"), pText->placeholderText());
        return;
    }
    // QPlainTextEdit does not derive from QTextEdit, so both need a branch.
    if (auto* pText = qobject_cast<QTextEdit*>(pWidget)) {
        Language(strScene, strWhere, pText->toPlainText());
        return;
    }
    if (auto* pBar = qobject_cast<QProgressBar*>(pWidget)) {
        if (pBar->isTextVisible())
            Language(strScene, strWhere, pBar->text());
    }
}

std::string CTextAudit::Report() const {
    QStringList lines;
    // The four texts are put in by one arg call. Chained calls would take a "%1" inside a shown
    // text for a place to fill.
    for (const Finding& f : m_findings)
        lines << QStringLiteral("[%1] %2: \"%3\" %4").arg(f.strScene, f.strWhere, f.strText, f.strProblem);
    return lines.join(QLatin1Char('\n')).toStdString();
}
