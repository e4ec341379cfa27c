#pragma once
// The preview pane as the queue and the print run see it.

class IDrawJobHandle {
public:
    virtual ~IDrawJobHandle() = default;
    virtual void SetPrintProgress(float fFraction) = 0;
    // Null shows nothing. True when the file could be opened.
    virtual bool ShowPreviewBitmap(const char* pszBitmapPath) = 0;
    virtual bool SetSelectionCount(int nCount) = 0;
};
