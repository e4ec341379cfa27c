#pragma once
// The process-wide registry through which the main window's panels find each other. The main
// window creates it in its set-up, fills it with the four panel interfaces and destroys it first
// when it goes; in between, any thread may read it (the print thread hands its results to the
// history and the preview through it).
#include <atomic>

class IPrintJobHandle;
class IPrintedJobHandle;
class IDrawJobHandle;
class IDetailJobHandle;

template <class T> class Singleton {
public:
    virtual ~Singleton() = default;
};

class CUIInterface : public Singleton<CUIInterface> {
public:
    // Makes the single instance, destroying an earlier one first.
    static CUIInterface* Create();
    static void Destroy();

    // None of the four is owned; all start as null.
    void SetPrintedJobHandle(IPrintedJobHandle* pHandle) { m_pPrintedJob = pHandle; }
    IPrintedJobHandle* GetPrintedJobHandle() const { return m_pPrintedJob; }
    void SetPrintJobHandle(IPrintJobHandle* pHandle) { m_pPrintJob = pHandle; }
    IPrintJobHandle* GetPrintJobHandle() const { return m_pPrintJob; }
    void SetDrawJobHandle(IDrawJobHandle* pHandle) { m_pDrawJob = pHandle; }
    IDrawJobHandle* GetDrawJobHandle() const { return m_pDrawJob; }
    void SetDetailJobHandle(IDetailJobHandle* pHandle) { m_pDetailJob = pHandle; }
    IDetailJobHandle* GetDetailJobHandle() const { return m_pDetailJob; }

private:
    CUIInterface() = default;

    std::atomic<IPrintedJobHandle*> m_pPrintedJob{nullptr};
    std::atomic<IPrintJobHandle*> m_pPrintJob{nullptr};
    std::atomic<IDrawJobHandle*> m_pDrawJob{nullptr};
    std::atomic<IDetailJobHandle*> m_pDetailJob{nullptr};
};

// The registry, or null before the main window has created it and after it has destroyed it.
CUIInterface* GetUIInterface();

// The four panel interfaces without a null check at every call site: each is null while the
// registry or the handle is missing.
inline IPrintJobHandle* GetPrintJobHandle() {
    CUIInterface* p = GetUIInterface();
    return p ? p->GetPrintJobHandle() : nullptr;
}
inline IPrintedJobHandle* GetPrintedJobHandle() {
    CUIInterface* p = GetUIInterface();
    return p ? p->GetPrintedJobHandle() : nullptr;
}
inline IDrawJobHandle* GetDrawJobHandle() {
    CUIInterface* p = GetUIInterface();
    return p ? p->GetDrawJobHandle() : nullptr;
}
inline IDetailJobHandle* GetDetailJobHandle() {
    CUIInterface* p = GetUIInterface();
    return p ? p->GetDetailJobHandle() : nullptr;
}
