#pragma once

#include "common/AppError.h"
#include "common/CommonUtilities.h"

#include <QDateTime>
#include <QString>
#include <functional>

// Message state shared by every window and module.
extern QString gstrMsgTitle; // title of every message box: the current screen's name
extern QString gstrMessage;  // text of the box being built or logged
extern int gintAnswer;       // answer handed back

// Session log state: the time of the run's previous entry (kept across CloseAll) and the lines of the
// error-log check written into the next header.
extern QDateTime gdtmLastLogTime;
extern QString gstrLogHeader;

// Appends one entry to the session log (<exe>.log in the program directory), opening it first when it is
// closed; never fails towards its caller. Password items of connection strings are masked.
void WriteLog(const QString& text);

// The common end of every error trap: shows, logs, closes everything and ends the program.
[[noreturn]] void ReportUnexpectedError(const QString& location, const AppError& error);
[[noreturn]] void ReportUnexpectedError(const QString& location, const std::exception& error);
// An answer of the database or its files that is no fault of the program (ErrNo::isDatabaseCondition):
// logged with its location and told in the window's words; what the command did not do is left to the
// caller, and the program carries on. False for any other error (nothing told).
bool ReportDatabaseCondition(const QString& location, const AppError& error, const QString& notDone = {});

// Termination notices: 1 report cancelled (returns, gintAnswer = 999), 2 program cancelled, 3 security
// problem (both end the program); any other code is an unexpected error.
void TerminatedByUser(int code);

// Closes all files (the session log among them) and local databases; ignores every error.
void CloseAll();
// A local database CloseAll closes (with its recordsets); the program adds the control database at start.
void AddLocalDatabaseCloser(const QString& name, std::function<void()> close);

// The error-log check run while the log is opened: fills gstrLogHeader and saves a log that recorded an
// unexpected error as <exe>Error.log.
void TestForTermination(const QString& logPath);

// "1 day, 02:00:05": the time from the previous entry to now.
QString ElapsedTime(const QDateTime& previous, const QDateTime& now);

// The operating-system description of the log header.
QString GetOSVersion();

// The status line of the active window, for code without a window of its own (process waits). The
// windowed part installs the sink; without one the text goes to the session log only.
void SetActiveStatusSink(std::function<void(const QString&)> sink);
void ShowActiveStatus(const QString& text);

// True while the session log is open.
bool IsLogOpen();
QString LogFilePath();
QString ErrorLogFilePath();

namespace CommonRoutines {
// A status text on one line: line breaks folded into blanks, then doubled blanks halved (one pass).
QString foldStatusText(const QString& text);
void reset();
} // namespace CommonRoutines
