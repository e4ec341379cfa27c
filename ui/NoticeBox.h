#pragma once
// CNoticeBox: messages for the operator that must not stop anyone, in a box that is not modal.
// One box at a time: a text that comes again while it waits or shows is counted instead of
// opening another box ("... (3 times)"); other texts wait their turn until it is closed.
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>

class QWidget;

class CNoticeBox : public QObject {
public:
    explicit CNoticeBox(QWidget* pOwner);
    ~CNoticeBox() override;

    // Window thread. Returns at once.
    void Show(const QString& strText, const QString& strCaption);

    // The box shown now, or null.
    QMessageBox* Box() const { return m_pBox; }
    // Texts waiting behind it.
    std::size_t Waiting() const { return m_waiting.size(); }

private:
    struct SNotice {
        QString strText;
        QString strCaption;
        int nCount = 1;
    };
    void ShowNext();
    static QString TextOf(const SNotice& notice);

    QWidget* m_pOwner;
    QPointer<QMessageBox> m_pBox;
    SNotice m_shown;
    std::deque<SNotice> m_waiting;
};
