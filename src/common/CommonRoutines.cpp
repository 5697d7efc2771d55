/*
 * Keeps the session log and the program's ending paths. WriteLog opens <exe>.log on its first
 * entry, after TestForTermination has copied a previous log that recorded an unexpected error to
 * the error log, then writes each masked entry with its time at column 50 and the time since the
 * entry before. ReportUnexpectedError and TerminatedByUser show a message, close the log and every
 * registered local database through CloseAll, and hand over to the terminator. The log file and
 * last-entry time are shared with worker threads behind one recursive lock; reset() empties all of
 * this state.
 */
#include "common/CommonRoutines.h"

#include "common/AppGlobals.h"
#include "common/DateText.h"
#include "common/ModuleRegistry.h"
#include "common/SecretMask.h"
#include "common/Services.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSysInfo>
#include <cstdlib>
#include <memory>

// Message title, text and last answer shared by the report routines; gdtmLastLogTime stays invalid
// until the first entry, which is how WriteLog knows to write its "Log started" line.
QString gstrMsgTitle;
QString gstrMessage;
int gintAnswer = 0;
QDateTime gdtmLastLogTime;
// Filled by TestForTermination and written once, just after the program line, when the log is
// opened.
QString gstrLogHeader;

namespace {

// The open session log; closed while null. Workers (a report's reads, a connection they open) write to
// it too: every use of the file and of the time of the last entry holds the lock.
std::unique_ptr<QFile> s_logFile;
QRecursiveMutex s_logLock;

// A closer registered by name; CloseAll calls each one, and registering the same name again
// replaces the closer in its place.
struct LocalDatabase
{
    QString name;
    std::function<void()> close;
};
QList<LocalDatabase> s_localDatabases;

// When set, ShowActiveStatus sends status text here instead of to the log.
std::function<void(const QString&)> s_statusSink;

// The 1-based column where an entry's time starts.
constexpr int kTimeColumn = 50;
// The number written into the log header when the old log cannot be read, removed or copied.
constexpr int kFileAccessError = 75;

void writeLine(QFile& f, const QString& line)
{
    // Text goes out as UTF-8 with "\n" line ends; nothing is flushed here, WriteLog flushes after
    // each entry.
    f.write((line + '\n').toUtf8());
}

bool openLog()
{
    const QString path = LogFilePath();
    gstrLogHeader.clear();
    // Runs before the truncating open below: a previous log that holds an error is copied away
    // while it still exists.
    TestForTermination(path);
    auto f = std::make_unique<QFile>(path);
    if (!f->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QFileInfo exe(gstrAppPath + gstrEXEName);
    // Empty when the executable is not found under gstrAppPath.
    const QString exeTime = exe.exists() ? exe.lastModified().time().toString("HH:mm:ss") : QString();
    writeLine(*f, "Program: " + gstrEXEName + "; Version: " + gstrVersion + "; Date: " + gstrExeDate +
                      "; Time: " + exeTime);
    writeLine(*f, "OS: " + GetOSVersion());
    if (!gstrLogHeader.isEmpty())
        writeLine(*f, gstrLogHeader); // its lines end in line breaks: an empty line closes the header
    // Stored only once the header is written; a failed open leaves s_logFile null so the next
    // WriteLog tries again.
    s_logFile = std::move(f);
    return true;
}

QString entryLine(const QString& text, const QDateTime& now, const QString& elapsed)
{
    QString line = text + ": ";
    // The time stands at column 50 of the line the entry ends on, or of the next line when that is full.
    const qsizetype lastBreak = line.lastIndexOf('\n');
    // Only the part after the last line break counts. Example: "Saved: " uses 7, gets 42 spaces,
    // and the time starts at column 50; a last line of 60 characters instead gets a break and 49
    // spaces.
    const qsizetype used = line.size() - (lastBreak + 1);
    if (used <= kTimeColumn - 1)
        line += QString(kTimeColumn - 1 - used, ' ');
    else
        line += '\n' + QString(kTimeColumn - 1, ' ');
    line += now.time().toString("HH:mm:ss");
    if (!elapsed.isEmpty())
        line += " Elapsed: " + elapsed;
    return line;
}

// "#,##0" whatever the system locale says.
QString groupedNumber(qint64 n)
{
    QString digits = QString::number(n);
    // Example: 1234567 takes a comma at 4 then at 1, giving "1,234,567"; ElapsedTime calls it only
    // with day counts above 1.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, ',');
    return digits;
}

QString osRelease(const QString& key)
{
    // Only the first of the two files that opens is read: if it lacks the key, the second is never
    // tried.
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile f(QString::fromLatin1(file));
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine()).trimmed();
            if (line.startsWith(key + "=")) {
                QString v = line.mid(key.size() + 1);
                // A value opening with a quote loses its first and last characters; an empty
                // value, or no such key, gives "<Error>".
                if (v.size() >= 2 && (v.startsWith('"') || v.startsWith('\'')))
                    v = v.mid(1, v.size() - 2);
                return v.isEmpty() ? QStringLiteral("<Error>") : v;
            }
        }
        return QStringLiteral("<Error>");
    }
    return QStringLiteral("<Error>");
}

} // namespace

QString LogFilePath()
{
    return gstrAppPath + gstrEXEName + ".log";
}
QString ErrorLogFilePath()
{
    return gstrAppPath + gstrEXEName + "Error.log";
}
void SetActiveStatusSink(std::function<void(const QString&)> sink)
{
    s_statusSink = std::move(sink);
}

void ShowActiveStatus(const QString& text)
{
    // With no sink the text goes to the log, folded onto one line.
    if (s_statusSink)
        s_statusSink(text);
    else
        WriteLog(CommonRoutines::foldStatusText(text));
}

QString CommonRoutines::foldStatusText(const QString& text)
{
    QString t = text;
    // Every line break becomes a space, then one pass merges double spaces: "a\r\n\nb" becomes "a
    // \nb", then "a  b", then "a b".
    t.replace("\r\n", " ");
    t.replace('\n', ' ');
    t.replace('\r', ' ');
    t.replace("  ", " ");
    return t;
}

bool IsLogOpen()
{
    const QMutexLocker lock(&s_logLock);
    return s_logFile != nullptr;
}

void WriteLog(const QString& text)
{
    try {
        // The lock is held for the whole entry, so the open, the elapsed time and the stored last
        // time stay together when workers write too.
        const QMutexLocker lock(&s_logLock);
        const QDateTime now = clockService().now();
        if (!s_logFile && !openLog())
            return; // dropped without a word; the next entry tries again
        QFile& f = *s_logFile;
        QString elapsed;
        if (gdtmLastLogTime.isValid())
            elapsed = ElapsedTime(gdtmLastLogTime, now);
        else
            writeLine(f, "Log started: " + DateText::toDisplay(now.date()));
        // The entry is masked first, so a quoted connection password never reaches the file.
        writeLine(f, entryLine(SecretMask::mask(text), now, elapsed));
        f.flush();
        gdtmLastLogTime = now;
    } catch (const std::exception&) {
        // The log never fails its caller.
    }
}

void TestForTermination(const QString& logPath)
{
    gstrLogHeader = "Examining Error File: '" + logPath + "'\n";
    QFile old(logPath);
    if (!old.exists())
        return;
    if (!old.open(QIODevice::ReadOnly | QIODevice::Text)) {
        gstrLogHeader += "TestForTermination Error Detected:  " + QString::number(kFileAccessError) + "\n";
        return;
    }
    bool found = false;
    while (!old.atEnd()) {
        const QString line = QString::fromUtf8(old.readLine());
        if (!found) {
            // Matches, in any case, the "Unexpected Error in " line ReportUnexpectedError logs;
            // once found, a "TERMINATING" line only ends the reading early.
            found = line.startsWith("UNEXPECTED ERROR IN ", Qt::CaseInsensitive);
        } else if (line.startsWith("TERMINATING", Qt::CaseInsensitive)) {
            break;
        }
    }
    old.close();
    if (!found) {
        gstrLogHeader += "No Errors Found in Error Log.\n";
        return;
    }
    gstrLogHeader += "Errors Found in Error Log \n";
    const QString errorLog = ErrorLogFilePath();
    // QFile::copy will not write over an existing file; isSymLink also catches a dangling link
    // that exists() reports as absent.
    if (QFileInfo::exists(errorLog) || QFileInfo(errorLog).isSymLink()) {
        if (!QFile::remove(errorLog)) {
            gstrLogHeader +=
                "TestForTermination Error Detected:  " + QString::number(kFileAccessError) + "\n";
            return;
        }
    }
    gstrLogHeader += "Copying '" + logPath + "' to '" + errorLog + "'\n";
    // The whole old log is copied, not just the error lines.
    if (!QFile::copy(logPath, errorLog))
        gstrLogHeader += "TestForTermination Error Detected:  " + QString::number(kFileAccessError) + "\n";
}

QString ElapsedTime(const QDateTime& previous, const QDateTime& now)
{
    // Example: 90061 seconds gives d=1, r=3661 and "1 day, 01:01:01"; 1000 days reads "1,000 days,
    // ".
    const qint64 secs = previous.secsTo(now);
    // Whole days rounded towards minus infinity, so a clock set back gives -1 day and the remainder.
    qint64 d = secs / 86400;
    if (secs % 86400 < 0)
        --d;
    // Example: -10 seconds gives d=-1 and r=86390; no day text is written for d below 1, so the
    // result is "23:59:50".
    const qint64 r = secs - d * 86400;
    const qint64 h = r / 3600, m = (r - h * 3600) / 60, s = r - h * 3600 - m * 60;
    QString out;
    if (d == 1)
        out = "1 day, ";
    else if (d > 1)
        out = groupedNumber(d) + " days, ";
    out += QString("%1:%2:%3").arg(h, 2, 10, QChar('0')).arg(m, 2, 10, QChar('0')).arg(s, 2, 10, QChar('0'));
    return out;
}

QString GetOSVersion()
{
    // The OS variable is the desktop's own name where it is set; elsewhere the kernel's.
    QString os = qEnvironmentVariable("OS");
    if (os.isEmpty())
        os = QSysInfo::kernelType();
    // Tab-separated: OS name, os-release pretty name, kernel version, version id, CPU
    // architecture.
    const QStringList values = {osRelease("PRETTY_NAME"), QSysInfo::kernelVersion(), osRelease("VERSION_ID"),
                                QSysInfo::currentCpuArchitecture()};
    return os + '\t' + values.join('\t');
}

void ReportUnexpectedError(const QString& location, const AppError& error)
{
    services().feedback->setBusy(false);
    // A non-negative number gets an extra space after "Error: ", so 5 reads "Error:  5" and -5
    // reads "Error: -5".
    const QString number = (error.number >= 0 ? " " : "") + QString::number(error.number);
    gstrMessage = "Unexpected Error in " + location + "\n" + "Error: " + number + ";  " + error.text + "\n" +
                  "Terminating " + gstrAppTitle + "\n" +
                  "Record this error information and contact Tech Support" + "\n" + "\n" +
                  "Press 'OK' to display the Error Log before terminating, or " +
                  "press 'CANCEL' to terminate the application without viewing " + "the log.";
    // An error text may quote a connection string: its password is never shown.
    gstrMessage = SecretMask::mask(gstrMessage);
    // Cancel is the default: if the message box fails, the log is not opened.
    int answer = Mb::Cancel;
    try {
        answer =
            msgService().msgBox(gstrMessage, Mb::OKCancel | Mb::Critical | Mb::DefaultButton2, gstrMsgTitle);
    } catch (const std::exception&) {
        // Nothing stops the report from ending the program.
    }
    // From here on every failure is passed over: the program must end.
    try {
        WriteLog(gstrMessage);
    } catch (const std::exception&) {
    }
    // The log is flushed and closed before it is opened for viewing and before the terminator
    // runs.
    CloseAll();
    if (answer == Mb::OK) {
        try {
            msgService().msgBox(
                "Opening Error Log for viewing.\nBe sure to print the log for future reference.",
                Mb::OKOnly | Mb::Information, gstrMsgTitle);
            // The desktop's text viewer stands in for Notepad; the log's path is one argument.
            services().processes->openDocument(LogFilePath());
        } catch (const std::exception&) {
        }
    }
    // The terminator closes the main database and unloads every window before the process exits.
    services().terminator->end(ExitCause::UnexpectedError);
    // Reached only if the terminator returns; the process never goes on from here.
    std::abort();
}

bool ReportDatabaseCondition(const QString& location, const AppError& error, const QString& notDone)
{
    // Only numbers 32120 to 32126 are reported here; any other error returns false for the caller
    // to handle.
    if (!ErrNo::isDatabaseCondition(error.number))
        return false;
    services().feedback->setBusy(false);
    WriteLog(location + ": " + QString::number(error.number) + " " + SecretMask::mask(error.text));
    // What was not done comes first, joined to the engine text by "\r"; both are masked.
    gstrMessage = SecretMask::mask((notDone.isEmpty() ? QString() : notDone + "\r") + error.text);
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
    return true;
}

void ReportUnexpectedError(const QString& location, const std::exception& error)
{
    // The AppError overload never returns, so the generic report below runs only for other
    // exceptions.
    if (const auto* app = dynamic_cast<const AppError*>(&error))
        ReportUnexpectedError(location, *app);
    ReportUnexpectedError(location, AppError(ErrNo::Generic, QString::fromUtf8(error.what())));
}

void TerminatedByUser(int code)
{
    // Closes the log and local databases before any message, for every code.
    CloseAll();
    services().feedback->setBusy(false);
    switch (code) {
    case 1:
        gstrMessage = QStringLiteral("Report") + " terminated by user";
        services().feedback->beep();
        msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
        // Code 1 returns to the caller with 999 as the answer; the program keeps running.
        gintAnswer = 999;
        return;
    case 2:
        gstrMessage = QStringLiteral("Program") + " terminated by user";
        services().feedback->beep();
        msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
        // Codes 2 and 3 end the program through the terminator after the message.
        services().terminator->end(ExitCause::UserCancel);
        break;
    case 3:
        gstrMessage = "A security problem has been encountered " + gstrAppTitle + " will terminate";
        services().feedback->beep();
        msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Critical, gstrMsgTitle);
        services().terminator->end(ExitCause::SecurityProblem);
        break;
    default:
        // Any other code is treated as an unexpected error and ends the program.
        ReportUnexpectedError("TerminatedByUser",
                              AppError(ErrNo::Generic, "Unknown termination code " + QString::number(code)));
    }
}

void CloseAll()
{
    {
        // The log lock is released before the database closers run, so a closer that writes to the
        // log reopens it rather than waiting.
        const QMutexLocker lock(&s_logLock);
        try {
            if (s_logFile) {
                s_logFile->flush();
                s_logFile->close();
            }
        } catch (const std::exception&) {
            // Closing passes over every failure.
        }
        // With s_logFile null, the next WriteLog opens, and truncates, the log again.
        s_logFile.reset();
    }
    // Closers run in registration order; each failure is passed over so the rest still close.
    for (const LocalDatabase& db : s_localDatabases) {
        try {
            db.close();
        } catch (const std::exception&) {
        }
    }
}

void AddLocalDatabaseCloser(const QString& name, std::function<void()> close)
{
    for (LocalDatabase& db : s_localDatabases) {
        if (db.name == name) {
            db.close = std::move(close);
            return;
        }
    }
    s_localDatabases.append({name, std::move(close)});
}

void CommonRoutines::reset()
{
    {
        const QMutexLocker lock(&s_logLock);
        // Drops the log without writing to it; registered closers are cleared, not called.
        s_logFile.reset();
    }
    s_localDatabases.clear();
    s_statusSink = nullptr;
    gdtmLastLogTime = QDateTime();
    gstrLogHeader.clear();
    gstrMsgTitle.clear();
    gstrMessage.clear();
    gintAnswer = 0;
}

MARVOLAN_REGISTER_RESET(CommonRoutines::reset)
