#pragma once

#include "common/AppError.h"

#include <QString>

// Message state shared by every window and module.
extern QString gstrMsgTitle; // title of every message box: the current screen's name
extern QString gstrMessage;  // text of the box being built or logged
extern int gintAnswer;       // answer handed back

// Appends one entry to the session log; never fails towards its caller.
void WriteLog(const QString& text);

// The common end of every error trap: shows, logs, closes everything and ends the program.
[[noreturn]] void ReportUnexpectedError(const QString& location, const AppError& error);
[[noreturn]] void ReportUnexpectedError(const QString& location, const std::exception& error);

// Closes all files (the session log among them) and local databases; ignores every error.
void CloseAll();

namespace CommonRoutines {
void reset();
}
