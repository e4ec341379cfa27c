#pragma once
// Answers the message boxes a widget test provokes: records their caption and text and
// presses OK, as an operator would.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <vector>

class CModalWatcher : public QObject {
public:
    struct Seen {
        QString strCaption;
        QString strText;
    };

    CModalWatcher() {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                m_seen.push_back({pBox->windowTitle(), pBox->text()});
                if (QAbstractButton* pOk = pBox->button(QMessageBox::Ok))
                    pOk->click();
                else
                    pBox->reject();
            }
        });
        m_timer.start();
    }

    const std::vector<Seen>& SeenBoxes() const { return m_seen; }
    void Clear() { m_seen.clear(); }

private:
    QTimer m_timer;
    std::vector<Seen> m_seen;
};
