#pragma once
// A notification a child window sends to its parent (a list's click, a column width), carried
// as an event so that windows in between can pass it on unchanged.
#include <QEvent>

class CWndNotifyEvent : public QEvent {
public:
    CWndNotifyEvent(int nCtrlId, int nCode, void* pData = nullptr)
        : QEvent(Type()), m_nCtrlId(nCtrlId), m_nCode(nCode), m_pData(pData) {}

    static QEvent::Type Type() {
        static const QEvent::Type s_type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return s_type;
    }

    int CtrlId() const { return m_nCtrlId; }
    int Code() const { return m_nCode; }
    void* Data() const { return m_pData; }
    // The receiver's answer, as a window message's result.
    long long m_nResult = 0;

private:
    int m_nCtrlId;
    int m_nCode;
    void* m_pData;
};
