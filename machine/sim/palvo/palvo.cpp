// The C interface of the parameter-page library over the pages and the store.
#include "palvo.h"

#include <QApplication>
#include <QPointer>
#include <QtDebug>
#include <string>
#include <vector>

#include "PalvoLanguage.h"
#include "PalvoPages.h"
#include "PalvoStore.h"
#include "palvo_sim.h"

namespace {

constexpr const char* kMotionSection = "Motion";
constexpr float kDefaultVertOneStepLength = 10.0f;

// The set made by the last InitPropertyPage. Its pages may be deleted by their parent at any
// time; QPointer notices, so nothing is deleted twice.
std::vector<QPointer<CPalvoPage>> g_vecPages;
// Their tab texts in the language they were made in.
std::vector<std::string> g_vecCaptions;

// Saves what the pages hold and lets go of them. Pages without a parent are the library's and
// go with them; a page inside a parent is deleted only when bDelete. Deletion is deferred: the
// call may come from a key press that is still being delivered to one of the pages' fields.
void ReleasePages(bool bDelete) {
    for (const QPointer<CPalvoPage>& pPage : g_vecPages) {
        if (!pPage)
            continue;
        pPage->CommitFields();
        if (bDelete || !pPage->parentWidget()) {
            pPage->hide();
            pPage->deleteLater();
        }
    }
    g_vecPages.clear();
    g_vecCaptions.clear();
}

void Report(const Status& st) {
    if (!st)
        qWarning("palvo: %s", st.Error().c_str());
}

} // namespace

extern "C" {

void InitPropertyPage(void* pParentWidget) {
    ReleasePages(false);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qWarning("palvo: InitPropertyPage needs a QApplication; no pages made");
        return;
    }
    FollowApplicationLocale();
    auto* pParent = static_cast<QWidget*>(pParentWidget);
    for (const SPalvoPageDef& def : PalvoPageDefs()) {
        g_vecCaptions.push_back(PalvoText(def.szCaption).toStdString());
        auto* pPage = new CPalvoPage(def, pParent);
        pPage->hide();
        g_vecPages.emplace_back(pPage);
    }
}

int GetPropertyPageCount(void) {
    return static_cast<int>(g_vecPages.size());
}

void* GetPropertyPage(int nIndex) {
    if (nIndex < 0 || nIndex >= GetPropertyPageCount())
        return nullptr;
    return static_cast<QWidget*>(g_vecPages[static_cast<size_t>(nIndex)].data());
}

const char* GetPropertyCaption(int nIndex) {
    if (nIndex < 0 || nIndex >= GetPropertyPageCount())
        return "";
    return g_vecCaptions[static_cast<size_t>(nIndex)].c_str();
}

void DestroyPropertyPage(void) {
    ReleasePages(true);
}

float GetPrintDistance(void) {
    return PalvoStore().GetFloat(kMotionSection, "PrintDistance", 0.0f);
}

void SetPrintDistance(float fMillimetres) {
    Report(PalvoStore().SetFloat(kMotionSection, "PrintDistance", fMillimetres));
}

int GetPrintSpeed(void) {
    return PalvoStore().GetInt(kMotionSection, "PrintSpeed", 1);
}

void SetPrintSpeed(int nIndex) {
    Report(PalvoStore().SetInt(kMotionSection, "PrintSpeed", nIndex));
}

float GetVertOneStepLength(void) {
    return PalvoStore().GetFloat(kMotionSection, "VertOneStepLength", kDefaultVertOneStepLength);
}

void SetVertOneStepLength(float fLength) {
    Report(PalvoStore().SetFloat(kMotionSection, "VertOneStepLength", fLength));
}

void PalvoSimReload(void) {
    PalvoResetStore();
}

} // extern "C"
