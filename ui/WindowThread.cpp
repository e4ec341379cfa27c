/*
 * Runs a function on a QObject's thread, with the application object standing in for a null
 * context, and builds the message box on top of that.
 */
#include "WindowThread.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

void RunOnWindowThread(QObject* pContext, const std::function<void()>& fn) {
    if (!pContext)
        pContext = qApp;
    // A blocking queued call to the current thread would deadlock.
    if (QThread::currentThread() == pContext->thread())
        fn();
    else
        QMetaObject::invokeMethod(pContext, fn, Qt::BlockingQueuedConnection);
}

void ShowMessageBox(QWidget* pOwner, const QString& strText, const QString& strCaption) {
    RunOnWindowThread(pOwner ? static_cast<QObject*>(pOwner) : qApp, [&] {
        QMessageBox box(QMessageBox::NoIcon, strCaption, strText, QMessageBox::Ok, pOwner);
        box.exec();
    });
}
