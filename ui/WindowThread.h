#pragma once
// Worker threads reach the window only through these: the function runs on the thread of
// pContext and the caller waits until it has returned (directly when already there).
#include <QObject>
#include <QString>
#include <functional>

class QWidget;

void RunOnWindowThread(QObject* pContext, const std::function<void()>& fn);

// An OK message box; from a worker thread it is shown on the window thread and the worker
// waits until it is closed. pOwner may be null (a box without owner) and is also the context.
void ShowMessageBox(QWidget* pOwner, const QString& strText, const QString& strCaption);
