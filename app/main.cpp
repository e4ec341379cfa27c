/*
 * Makes two setup calls before the application object exists, then returns its result.
 */
#include "QtMessageLog.h"
#include "SystemMessages.h"
#include "VantrelApp.h"

int main(int argc, char** argv) {
    UseEnglishSystemMessages();
    SendQtMessagesToLog();
    CVantrelApp app(argc, argv);
    return app.Run();
}
