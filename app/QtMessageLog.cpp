#include "QtMessageLog.h"

#include <QString>
#include <QtGlobal>
#include <cstring>
#include <string>

#include "Log.h"

namespace {

ELogLevel LevelOf(QtMsgType eType) {
    switch (eType) {
    case QtDebugMsg:
        return ELogLevel::Debug;
    case QtInfoMsg:
        return ELogLevel::Info;
    case QtWarningMsg:
        return ELogLevel::Warning;
    case QtCriticalMsg:
    case QtFatalMsg:
        return ELogLevel::Error;
    }
    return ELogLevel::Warning;
}

void OnQtMessage(QtMsgType eType, const QMessageLogContext& context, const QString& strMessage) {
    // Qt's categories name the part ("qt.qpa.xcb"); uncategorised messages are Qt's as a whole.
    const char* pszCategory = context.category;
    const std::string strPart =
        pszCategory && *pszCategory && std::strcmp(pszCategory, "default") != 0 ? pszCategory : "qt";
    LogLine(LevelOf(eType), strPart, strMessage.toStdString());
    // Qt aborts after a fatal message itself.
}

} // namespace

void SendQtMessagesToLog() {
    qInstallMessageHandler(OnQtMessage);
}
