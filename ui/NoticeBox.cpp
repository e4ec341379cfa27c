/*
 * Shows messages one at a time in a box that blocks nobody, and queues the others. A message equal
 * in text and caption to the one on show or to a waiting one only raises that one's count. When a
 * box finishes, a zero timer opens the next from the front of the queue.
 */
#include "NoticeBox.h"

#include <QMessageBox>
#include <QTimer>

#include "StringIds.h"
#include "StringTable.h"

CNoticeBox::CNoticeBox(QWidget* pOwner) : m_pOwner(pOwner) {}

CNoticeBox::~CNoticeBox() {
    // The box's parent is the owner window, not this object, so it would otherwise stay open.
    delete m_pBox.data();
}

QString CNoticeBox::TextOf(const SNotice& notice) {
    if (notice.nCount == 1)
        return notice.strText;
    return QString::asprintf(LoadResString(kStrRepeatedMessageFormat), notice.strText.toUtf8().constData(),
                             notice.nCount);
}

void CNoticeBox::Show(const QString& strText, const QString& strCaption) {
    const auto same = [&](const SNotice& n) { return n.strText == strText && n.strCaption == strCaption; };
    if (m_pBox && same(m_shown)) {
        ++m_shown.nCount;
        m_pBox->setText(TextOf(m_shown));
        return;
    }
    for (SNotice& waiting : m_waiting)
        if (same(waiting)) {
            ++waiting.nCount;
            return;
        }
    m_waiting.push_back({strText, strCaption});
    if (!m_pBox)
        ShowNext();
}

void CNoticeBox::ShowNext() {
    if (m_waiting.empty())
        return;
    m_shown = m_waiting.front();
    m_waiting.pop_front();
    auto* pBox =
        new QMessageBox(QMessageBox::NoIcon, m_shown.strCaption, TextOf(m_shown), QMessageBox::Ok, m_pOwner);
    // Nothing waits for the operator: the window and every worker go on while it shows.
    pBox->setWindowModality(Qt::NonModal);
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    m_pBox = pBox;
    connect(pBox, &QMessageBox::finished, this, [this, pBox] {
        if (m_pBox == pBox)
            m_pBox = nullptr;
        // After the box is gone, so the next one is not opened from inside its close.
        QTimer::singleShot(0, this, [this] {
            // Show may have opened a box between the finish and this timer; a second one must not
            // join it.
            if (!m_pBox)
                ShowNext();
        });
    });
    pBox->show();
}
