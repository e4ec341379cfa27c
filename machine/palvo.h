#pragma once
// The parameter-page library as the console sees it: ready-made calibration pages that the
// calibration dialog shows in its tabs, and the few motion values other windows edit.
// Widgets are passed as void* that are QWidget*. All calls come from the window thread.
// The pages speak the language of the application's default QLocale when the library has a
// translation for it, else Chinese.

#if defined(__GNUC__)
#define PALVO_API __attribute__((visibility("default")))
#else
#define PALVO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Creates a fresh set of pages as children of pParentWidget (nullptr: pages without a parent,
// owned by the library).
PALVO_API void InitPropertyPage(void* pParentWidget);
PALVO_API int GetPropertyPageCount(void);
// The page's QWidget*, nullptr for an index outside the pages.
PALVO_API void* GetPropertyPage(int nIndex);
// UTF-8 tab text, valid until DestroyPropertyPage or the next InitPropertyPage; "" for an index
// outside the pages.
PALVO_API const char* GetPropertyCaption(int nIndex);
// Saves the pages' fields and deletes the pages that still exist.
PALVO_API void DestroyPropertyPage(void);

// Print start position in millimetres.
PALVO_API float GetPrintDistance(void);
PALVO_API void SetPrintDistance(float fMillimetres);
// Print speed index: 0 slow, 1 medium, 2 fast.
PALVO_API int GetPrintSpeed(void);
PALVO_API void SetPrintSpeed(int nIndex);
// Length of one media-feed step.
PALVO_API float GetVertOneStepLength(void);
PALVO_API void SetVertOneStepLength(float fLength);

#ifdef __cplusplus
}
#endif
