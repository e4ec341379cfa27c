/*
 * Builds the calibration pages from constant tables: a page definition names a store section, and
 * its fields name the keys, ranges and texts. The constructor turns each field into a spin box
 * filled from the store, and every later change goes straight back through OnFieldChanged. Pages
 * keep references into the tables, so these need static storage.
 */
#include "PalvoPages.h"

#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtDebug>

#include "PalvoLanguage.h"
#include "PalvoStore.h"

namespace {

// QT_TRANSLATE_NOOP only marks a text for extraction; PalvoText translates it when a page is
// built. The context here must stay the one PalvoText uses, or the lookup finds nothing.
constexpr SPalvoField kHeadVertFields[] = {
    {"Row2Offset", QT_TRANSLATE_NOOP("CPalvoPage", "第2排喷头垂直偏移:"), -999, 999,
     QT_TRANSLATE_NOOP("CPalvoPage", " 喷孔")},
    {"Row3Offset", QT_TRANSLATE_NOOP("CPalvoPage", "第3排喷头垂直偏移:"), -999, 999,
     QT_TRANSLATE_NOOP("CPalvoPage", " 喷孔")},
    {"Row4Offset", QT_TRANSLATE_NOOP("CPalvoPage", "第4排喷头垂直偏移:"), -999, 999,
     QT_TRANSLATE_NOOP("CPalvoPage", " 喷孔")},
};
constexpr SPalvoField kSameColorFields[] = {
    {"Head2Offset", QT_TRANSLATE_NOOP("CPalvoPage", "第2喷头横向偏移:"), -999, 999,
     QT_TRANSLATE_NOOP("CPalvoPage", " 点")},
    {"Head3Offset", QT_TRANSLATE_NOOP("CPalvoPage", "第3喷头横向偏移:"), -999, 999,
     QT_TRANSLATE_NOOP("CPalvoPage", " 点")},
    {"Head4Offset", QT_TRANSLATE_NOOP("CPalvoPage", "第4喷头横向偏移:"), -999, 999,
     QT_TRANSLATE_NOOP("CPalvoPage", " 点")},
};
// No field for K, because the other colours are entered relative to it. The plain labels pass
// through PalvoText too and come back unchanged when no translation exists.
constexpr SPalvoField kColorToColorFields[] = {
    {"COffset", "C:", -999, 999, QT_TRANSLATE_NOOP("CPalvoPage", " 点")},
    {"MOffset", "M:", -999, 999, QT_TRANSLATE_NOOP("CPalvoPage", " 点")},
    {"YOffset", "Y:", -999, 999, QT_TRANSLATE_NOOP("CPalvoPage", " 点")},
    {"LCOffset", "LC:", -999, 999, QT_TRANSLATE_NOOP("CPalvoPage", " 点")},
    {"LMOffset", "LM:", -999, 999, QT_TRANSLATE_NOOP("CPalvoPage", " 点")},
};
constexpr SPalvoField kBidirectionalFields[] = {
    {"SlowOffset", QT_TRANSLATE_NOOP("CPalvoPage", "低速:"), -999, 999,
     QT_TRANSLATE_NOOP("CPalvoPage", " 点")},
    {"MediumOffset", QT_TRANSLATE_NOOP("CPalvoPage", "中速:"), -999, 999,
     QT_TRANSLATE_NOOP("CPalvoPage", " 点")},
    {"FastOffset", QT_TRANSLATE_NOOP("CPalvoPage", "高速:"), -999, 999,
     QT_TRANSLATE_NOOP("CPalvoPage", " 点")},
};
// Counted in pulses, with a range ten times wider than that of the offsets above.
constexpr SPalvoField kFeedStepFields[] = {
    {"Pass2Adjust", QT_TRANSLATE_NOOP("CPalvoPage", "2遍步进补偿:"), -9999, 9999,
     QT_TRANSLATE_NOOP("CPalvoPage", " 脉冲")},
    {"Pass4Adjust", QT_TRANSLATE_NOOP("CPalvoPage", "4遍步进补偿:"), -9999, 9999,
     QT_TRANSLATE_NOOP("CPalvoPage", " 脉冲")},
    {"Pass6Adjust", QT_TRANSLATE_NOOP("CPalvoPage", "6遍步进补偿:"), -9999, 9999,
     QT_TRANSLATE_NOOP("CPalvoPage", " 脉冲")},
    {"Pass8Adjust", QT_TRANSLATE_NOOP("CPalvoPage", "8遍步进补偿:"), -9999, 9999,
     QT_TRANSLATE_NOOP("CPalvoPage", " 脉冲")},
};

// The order here is the index GetPropertyPage and GetPropertyCaption take. Section and key
// together address a saved value, so renaming either one makes the page start from 0 again.
constexpr SPalvoPageDef kPages[] = {
    {QT_TRANSLATE_NOOP("CPalvoPage", "垂直校准"), "HeadVert",
     QT_TRANSLATE_NOOP("CPalvoPage", "打印喷头状态图或垂直校准图后，输入各排喷头的垂直偏移。"),
     kHeadVertFields},
    {QT_TRANSLATE_NOOP("CPalvoPage", "同色校准"), "SameColor",
     QT_TRANSLATE_NOOP("CPalvoPage", "打印同色校准图后，输入同色各喷头相对第1喷头的偏移。"),
     kSameColorFields},
    {QT_TRANSLATE_NOOP("CPalvoPage", "各色校准"), "ColorToColor",
     QT_TRANSLATE_NOOP("CPalvoPage", "打印各色校准图后，输入各颜色相对 K 的偏移。"), kColorToColorFields},
    {QT_TRANSLATE_NOOP("CPalvoPage", "双向校准"), "Bidirectional",
     QT_TRANSLATE_NOOP("CPalvoPage", "打印双向校准图后，输入各速度下往返打印的偏移。"), kBidirectionalFields},
    {QT_TRANSLATE_NOOP("CPalvoPage", "步进校准"), "FeedStep",
     QT_TRANSLATE_NOOP("CPalvoPage", "打印步进校准图后，输入各打印遍数的步进补偿。"), kFeedStepFields},
};

} // namespace

std::span<const SPalvoPageDef> PalvoPageDefs() {
    return kPages;
}

// The definition is held by reference and must outlive the page. Widgets are children of the page
// and are deleted with it.
CPalvoPage::CPalvoPage(const SPalvoPageDef& def, QWidget* pParent) : QWidget(pParent), m_def(def) {
    auto* pLayout = new QVBoxLayout(this);
    auto* pHint = new QLabel(PalvoText(def.szHint), this);
    pHint->setWordWrap(true);
    pLayout->addWidget(pHint);

    auto* pForm = new QFormLayout;
    pForm->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    CPalvoStore& store = PalvoStore();
    for (const SPalvoField& field : def.fields) {
        auto* pSpin = new QSpinBox(this);
        pSpin->setObjectName(QString::fromLatin1(field.szKey));
        // The range has to come before the value: a new QSpinBox accepts 0 to 99, so a saved -20
        // would be clamped to 0. A saved value outside the field's own range is shown clamped,
        // while the store keeps it until the field is changed.
        pSpin->setRange(field.nMin, field.nMax);
        pSpin->setSuffix(PalvoText(field.szSuffix));
        pSpin->setValue(store.GetInt(def.szSection, field.szKey, 0));
        // Connected after the initial value, so that showing a page writes nothing.
        connect(pSpin, &QSpinBox::valueChanged, this,
                [this, &field](int nValue) { OnFieldChanged(field, nValue); });
        pForm->addRow(PalvoText(field.szLabel), pSpin);
        m_vecSpins.push_back(pSpin);
    }
    pLayout->addLayout(pForm);
    pLayout->addStretch(1);
}

// interpretText emits valueChanged if the typed text gives a new value, and that signal runs
// OnFieldChanged before the call returns. ReleasePages relies on this to save fields before it
// deletes pages.
void CPalvoPage::CommitFields() {
    for (QSpinBox* pSpin : m_vecSpins)
        pSpin->interpretText();
}

// Runs for intermediate values as well: typing 120 over an empty field can store 1, 12 and then
// 120.
void CPalvoPage::OnFieldChanged(const SPalvoField& field, int nValue) {
    // The value stays in the store for this run and is retried on the next write.
    if (Status st = PalvoStore().SetInt(m_def.szSection, field.szKey, nValue); !st)
        qWarning("palvo: %s", st.Error().c_str());
}
