#pragma once

#include <QString>
#include <functional>

// The database status test: compares the main database's version with the program's, checks the
// data-access version and turns "in use" and "not available" into notices of their own.
extern QString gstrUpdateAppDir; // INIFile.UpdateAppDir of the main database; empty when missing

// A version as three numbers.
struct DbVersion
{
    int major = 0;
    int minor = 0;
    int revision = 0;
};

// What the version comparison asks for.
enum class StatusOutcome {
    Maintenance,        // database older: maintenance notice and log-off
    NewVersionFull,     // database major or minor newer: new-version notice, full installation
    NewVersionRevision, // only the revision newer: new-version notice, revision update
    Passed,             // same major and minor, revision equal or older
};

// "8.01.0012" -> 8, 1, 12; each part's leading number, missing parts 0, a fourth part ignored.
// A part above 32,767 throws AppError 6 (overflow).
DbVersion ParseDbVersion(const QString& text);
StatusOutcome CompareDbVersion(const DbVersion& database, const DbVersion& program);

// Runs the test. Returns when the database passes, has no INIFile table, after the switch to another
// database, or when the database or its files answered with a condition of theirs (full, failing,
// read-only, refused: logged, and told once until a test passes); every other outcome ends the program. A
// server database that was open and cannot be reached any more offers Retry until it answers (then the test
// goes on) or the user gives up (the end). A test started while one runs is skipped.
void TestDatabaseStatus();
// True when the installed data-access version is acceptable or cannot be determined.
bool ValidateMDACVersion();
// Makes sure the "Updates" folder exists in the program directory.
void CheckUpdateFolder();

namespace modDatabaseStatus {

// What the windows side and the server area install.
struct Hooks
{
    // Hands a newer program version over to its installation (UpdateApplication); -1 full, 0 revision.
    std::function<void(int fullInstall)> updateApplication;
    // Shows the log-off window modally with gstrMessage; it hands back gintAnswer (-1: use another database).
    std::function<void()> showLogoff;
    // The check mark of the main window's "Use Network Database" item (checked when not installed).
    std::function<bool()> networkOptionChecked;
    // Shows the main window and repaints it.
    std::function<void()> showMainWindow;
};
Hooks& hooks();

// Held by a window around a command: a timer's status test that comes meanwhile is skipped. An open box
// alone holds nothing back: a copy left with a question open is still logged off for maintenance.
class StatusTestHold
{
public:
    StatusTestHold();
    ~StatusTestHold();
    StatusTestHold(const StatusTestHold&) = delete;
    StatusTestHold& operator=(const StatusTestHold&) = delete;
};

// True when a timer may run the status test now: no test or command is in progress.
bool timedTestAllowed();
// For the timers (the caller checks gblnDataChanged): runs the test when allowed; true when it ran.
bool runTimedTest();

// For a command that failed: an error saying the database could not be reached (a server that stayed
// away when its connection was made again, or a lost link) runs the status test now, which offers Retry
// while a server stays away and ends the program when the user gives up (or the database is not
// available at all). True when it ran and passed; false for any other error.
bool testAfterUnreachable(int errorNumber);

// The program's own version (the build's numbers unless a test sets another).
DbVersion programVersion();
void setProgramVersion(const DbVersion& version);
// The installed data-access version: the version of the data-access layer in use (tests replace it).
void setInstalledVersionSource(std::function<QString()> source);

void reset();
} // namespace modDatabaseStatus
