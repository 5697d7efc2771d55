#include "data/modDatabaseStatus.h"

#include "BuildInfo.h"
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/ModuleRegistry.h"
#include "common/SecretMask.h"
#include "common/Services.h"
#include "data/ConnectionAdapter.h"
#include "data/ConnectionRoster.h"
#include "data/DbConnection.h"
#include "data/Recordset.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "data/modSQL.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <optional>

QString gstrUpdateAppDir;

namespace {

struct State
{
    modDatabaseStatus::Hooks hooks;
    QString lastVersionText; // the Version the test read last in this run
    int holds = 0;
    bool testRunning = false;
    bool versionSet = false;
    DbVersion program;
    std::function<QString()> installedVersion;
    QString conditionTold; // the answer of the database the test told last, until a test passes
};

State& st()
{
    static State s;
    return s;
}

// Thrown inside the test when the database passes without a comparison (no INIFile table).
struct StatusPassed
{
};

QString requiredVersion()
{
    return gudtINI.MDACVersion;
}

struct TestRunning
{
    TestRunning() { st().testRunning = true; }
    ~TestRunning() { st().testRunning = false; }
    TestRunning(const TestRunning&) = delete;
    TestRunning& operator=(const TestRunning&) = delete;
};

// The leading decimal number of a part, blanks skipped.
int partNumber(const QString& part)
{
    QString digits;
    for (const QChar c : part) {
        if (c == ' ')
            continue;
        if (!c.isDigit())
            break;
        digits += c;
    }
    if (digits.isEmpty())
        return 0;
    bool ok = false;
    const qlonglong n = digits.left(12).toLongLong(&ok);
    if (!ok || n > 32767)
        throw AppError(6, QStringLiteral("Overflow"));
    return int(n);
}

[[noreturn]] void endProgram(ExitCause cause)
{
    services().terminator->end(cause);
    std::abort(); // the terminator never returns
}

bool isSkippable(int number)
{
    return number == 3265 || number == 94 || number == ErrNo::ObjectClosed;
}

bool isInUse(int number)
{
    // A busy database has already been waited for by the data layer; a wait that ran out counts as in use.
    return number == 3051 || number == 3000 || number == 3261 || number == 75 ||
           number == ErrNo::RecordLocked || number == ErrNo::RecordLockedAlt;
}

// A connection whose server went away fails even the simplest query: the error it fails with.
std::optional<AppError> connectionLost()
{
    try {
        if (!gcnDatabase || !gcnDatabase->scalar("SELECT 1").isValid())
            return AppError(91, QStringLiteral("Object variable or With block variable not set"));
        return std::nullopt;
    } catch (const AppError& e) {
        return e;
    }
}

// A server database that was open and is no longer reached: the link went, or the client library could not
// reach the server when the connection was made again. A server that answered and refused (a dropped
// database, a changed password) is a matter of settings, as is a database that never opened.
bool serverUnreachable(const AppError& e)
{
    if (!gcnDatabase || gcnDatabase->engine() == DbEngine::SQLite)
        return false;
    if (e.number == ErrNo::ConnectionLost)
        return true;
    if (e.number != ErrNo::CannotOpenDatabase)
        return false;
    // The client library's words (MariaDB, MySQL and ODBC clients); the server's refusals say otherwise.
    static const char* const words[] = {"Can't connect to",     "Lost connection to",
                                        "server has gone away", "Communication link failure",
                                        "Unknown server host",  "Unknown MySQL server host",
                                        "Connection refused",   "timed out"};
    for (const char* w : words)
        if (e.text.contains(QLatin1String(w), Qt::CaseInsensitive))
            return true;
    return false;
}

// The server cannot be reached: Retry tries again, Cancel gives up. True for Retry.
bool askRetryUnreachable()
{
    gstrMessage = "The database server cannot be reached (" + modDatabase::locationCaption(gstrDBConnect) +
                  ").\n\nPress Retry once the server is back to carry on, or Cancel to end " + gstrAppTitle +
                  ".";
    WriteLog(gstrMessage);
    return msgService().msgBox(gstrMessage, Mb::RetryCancel | Mb::Exclamation | Mb::DefaultButton1,
                               gstrMsgTitle) == Mb::Retry;
}

bool isNotAvailable(int number)
{
    return number == 3024 || number == 3044 || number == 91;
}

// Runs one step; the errors that mean "skip this step" are swallowed.
template <typename F> void step(F&& f)
{
    try {
        f();
    } catch (const AppError& e) {
        if (!isSkippable(e.number))
            throw;
    }
}

// An answer of the database or its files (full, failing, read-only, refused ...): the copy carries on, as a
// command that meets it does. Logged at every test, told once until a test passes again.
void tellCondition(const AppError& e)
{
    WriteLog("TestDatabaseStatus: " + QString::number(e.number) + " " + SecretMask::mask(e.text));
    if (st().conditionTold == e.text)
        return;
    st().conditionTold = e.text;
    gstrMessage = SecretMask::mask("The database could not be checked.\r" + e.text);
    msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
}

[[noreturn]] void endWithNotice(const QString& message)
{
    gstrMessage = message;
    msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
    WriteLog(gstrMessage);
    // The log and the databases are closed before the program ends, as at every other end.
    CloseAll();
    CloseMainDatabase();
    endProgram(ExitCause::DatabaseUnavailable);
}

void showLogoff()
{
    gintAnswer = 0;
    if (st().hooks.showLogoff)
        st().hooks.showLogoff();
}

void switchDatabase()
{
    if (modDatabase::hooks().showDatabaseWindow)
        modDatabase::hooks().showDatabaseWindow();
    SaveINIValues();
    if (st().hooks.showMainWindow)
        st().hooks.showMainWindow();
    gintAnswer = 0;
}

QString requiredDataAccessVersion()
{
    return requiredVersion();
}

void readAndCompare()
{
    bool filter = gintDBType != DBType::Jet;
    for (;;) {
        try {
            if (!gcnDatabase || !gcnDatabase->isOpen())
                throw AppError(91, QStringLiteral("Object variable or With block variable not set"));
            const QString file = modDatabase::databaseFile(gstrDBConnect);
            // An open file stays readable after it was removed or its share went away: look for it.
            if (!file.isEmpty() && !QFileInfo::exists(file))
                throw AppError(3024, QStringLiteral("Could not find file '%1'.").arg(file));
            if (!file.isEmpty() && ConnectionRoster::heldExclusively(file))
                throw AppError(3051, QStringLiteral("The database is opened exclusively by another user."));
            QString sql = "SELECT * FROM INIFile";
            QVariantList binds;
            if (filter) {
                // The program's name is bound, never pasted into the SQL text.
                sql += " WHERE ProgramName = ?";
                binds << gstrEXEName;
            }
            sql = CleanSQL(sql);
            Recordset rs;
            rs.open(sql, gcnDatabase, Recordset::Static, Recordset::ReadOnly, binds);
            rs.moveFirst();
            if (rs.recordCount() == 0)
                throw AppError(ErrNo::NoCurrentRecord, QStringLiteral("No current record."));
            QString versionText = st().lastVersionText;
            step([&] {
                const QVariant v = rs.value("Version");
                if (v.isNull())
                    throw AppError(94, QStringLiteral("Invalid use of Null"));
                versionText = v.toString();
                st().lastVersionText = versionText;
            });
            gstrDBVersion = versionText;
            gstrUpdateAppDir.clear();
            step([&] {
                const QVariant v = rs.value("UpdateAppDir");
                if (!v.isNull())
                    gstrUpdateAppDir = v.toString();
            });
            CheckUpdateFolder();
            rs.close();
            break;
        } catch (const AppError& e) {
            if (e.text.contains("INIFile", Qt::CaseInsensitive)) {
                gstrUpdateAppDir.clear();
                CheckUpdateFolder();
                throw StatusPassed{};
            }
            if (filter && e.text.contains("ProgramName", Qt::CaseInsensitive)) {
                filter = false;
                continue;
            }
            throw;
        }
    }
}

} // namespace

DbVersion ParseDbVersion(const QString& text)
{
    const QStringList parts = text.split('.');
    DbVersion v;
    v.major = partNumber(parts.value(0));
    v.minor = partNumber(parts.value(1));
    v.revision = partNumber(parts.value(2));
    return v;
}

StatusOutcome CompareDbVersion(const DbVersion& database, const DbVersion& program)
{
    if (database.major < program.major || (database.major == program.major && database.minor < program.minor))
        return StatusOutcome::Maintenance;
    if (database.major > program.major || database.minor > program.minor)
        return StatusOutcome::NewVersionFull;
    if (database.revision > program.revision)
        return StatusOutcome::NewVersionRevision;
    return StatusOutcome::Passed;
}

namespace {

// One run of the test; errors go to the caller.
void runStatusTest()
{
    WriteLog("Testing Database Status...");
    gintAnswer = 0;
    // A copy of an earlier version that came and went may have left the shared database in the log: a
    // copy updating from the share meanwhile would carry the log away. While another copy still holds it
    // there, this copy reads nothing (it would follow the file into the log) and checks again next time.
    if (gcnDatabase && ConnectionAdapter::leaveLog(*gcnDatabase))
        WriteLog("The database was taken back out of the write-ahead log another copy had put it in.");
    else if (gcnDatabase && ConnectionAdapter::heldInLog(*gcnDatabase)) {
        WriteLog("The database is held in the write-ahead log by another copy: its status is tested again "
                 "later.");
        return;
    }
    try {
        readAndCompare();
    } catch (const StatusPassed&) {
        return;
    }
    const StatusOutcome outcome =
        CompareDbVersion(ParseDbVersion(gstrDBVersion), modDatabaseStatus::programVersion());
    switch (outcome) {
    case StatusOutcome::Maintenance: {
        const bool network = st().hooks.networkOptionChecked ? st().hooks.networkOptionChecked() : true;
        gstrMessage = QString("Maintenance is currently being performed on the") +
                      (network ? " Network Database." : " Database.") + "\n\n" +
                      "Please try again later.  If you continue to experience " +
                      "problems, please contact Information Services." + "\n\n";
        showLogoff();
        if (gintAnswer < 0) {
            switchDatabase();
            return;
        }
        endProgram(ExitCause::Logoff);
    }
    case StatusOutcome::NewVersionFull:
    case StatusOutcome::NewVersionRevision:
        gstrMessage = "A new version (V" + gstrDBVersion + ") " + " of the " + gstrAppTitle +
                      " has been released." + "\n\n" + "This program version is V" + gstrVersion + "." +
                      "\n\n";
        showLogoff();
        if (gintAnswer < 0) {
            switchDatabase();
            return;
        }
        if (st().hooks.updateApplication)
            st().hooks.updateApplication(outcome == StatusOutcome::NewVersionFull ? -1 : 0);
        endProgram(ExitCause::Logoff);
    case StatusOutcome::Passed:
        if (ValidateMDACVersion())
            return;
        showLogoff();
        if (gintAnswer < 0) {
            switchDatabase();
            return;
        }
        endProgram(ExitCause::Logoff);
    }
}

} // namespace

void TestDatabaseStatus()
{
    // The log-off window is shown once at a time: a test that comes while one runs is skipped.
    if (st().testRunning)
        return;
    TestRunning running;
    for (;;) {
        try {
            runStatusTest();
            st().conditionTold.clear();
            return;
        } catch (const AppError& e) {
            if (ErrNo::isDatabaseCondition(e.number)) {
                tellCondition(e);
                return;
            }
            if (isInUse(e.number))
                endWithNotice("Database currently in use by someone else.  Please try again later.");
            std::optional<AppError> why;
            if (isNotAvailable(e.number) || e.number == ErrNo::ConnectionLost)
                why = e;
            else
                why = connectionLost();
            if (!why)
                ReportUnexpectedError("TestDatabaseStatus", e);
            if (ErrNo::isDatabaseCondition(why->number)) {
                tellCondition(*why);
                return;
            }
            // The notice speaks plainly; the log keeps what the database said.
            WriteLog("Database error " + QString::number(e.number) + ": " + SecretMask::mask(e.text));
            if (why->text != e.text)
                WriteLog("Database error " + QString::number(why->number) + ": " +
                         SecretMask::mask(why->text));
            if (serverUnreachable(*why)) {
                // The server was there when the database opened: it may come back. The copy waits for the
                // user, who ends it only by giving up.
                if (askRetryUnreachable())
                    continue;
                WriteLog("The user gave up waiting for the database server.");
                CloseAll();
                CloseMainDatabase();
                endProgram(ExitCause::DatabaseUnavailable);
            }
            // A damaged file will not mend itself: the copy still ends, naming the file, not the settings.
            if (DbConnection::isDamagedFile(*why))
                endWithNotice("The database file '" + modDatabase::locationCaption(gstrDBConnect) +
                              "' is damaged and cannot be used (" + DbConnection::engineWords(*why) +
                              ").\n\nAsk your administrator to restore it from a backup.");
            endWithNotice("Database not currently available.  \nYour " + gstrEXEName +
                          " Registry settings may be incorrect.  Please verify that the proper directory is "
                          "specified for the Back End database.");
        }
    }
}

bool ValidateMDACVersion()
{
    try {
        QString installed = st().installedVersion ? st().installedVersion() : QString::fromLatin1(qVersion());
        if (installed.startsWith('0'))
            installed.remove(0, 1);
        if (installed.isEmpty()) {
            WriteLog("User not logged on as administrator: Unable to verify MDAC Version");
            return true;
        }
        const QString required = requiredDataAccessVersion();
        if (required == installed.left(required.size()))
            return true;
        gstrMessage =
            "An incorrect version of Microsoft MDAC is installed on this machine.\n\nMDAC Version '" +
            required + "' is required for this application but MDAC Version '" + installed +
            "' is installed.\n\nPlease contact Technical Support to have the correct version of MDAC "
            "installed, or install a version of this application that is compatible with the "
            "installed version of MDAC.";
        msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Critical, gstrMsgTitle);
        WriteLog(gstrMessage);
        return false;
    } catch (const AppError& e) {
        ReportUnexpectedError("ValidateMDACVersion", e);
    }
}

void CheckUpdateFolder()
{
    const QString path = gstrAppPath + "Updates/";
    if (QFileInfo(path).isDir())
        return;
    WriteLog("Creating Update Folder: " + path);
    QDir().mkpath(path); // a folder that cannot be made is not this test's concern
}

modDatabaseStatus::Hooks& modDatabaseStatus::hooks()
{
    return st().hooks;
}

modDatabaseStatus::StatusTestHold::StatusTestHold()
{
    ++st().holds;
}
modDatabaseStatus::StatusTestHold::~StatusTestHold()
{
    --st().holds;
}

bool modDatabaseStatus::timedTestAllowed()
{
    return !st().testRunning && st().holds == 0;
}

bool modDatabaseStatus::runTimedTest()
{
    if (!timedTestAllowed())
        return false;
    TestDatabaseStatus();
    return true;
}

bool modDatabaseStatus::testAfterUnreachable(int errorNumber)
{
    if (errorNumber != ErrNo::CannotOpenDatabase && errorNumber != ErrNo::ConnectionLost)
        return false;
    TestDatabaseStatus();
    return true;
}

DbVersion modDatabaseStatus::programVersion()
{
    if (st().versionSet)
        return st().program;
    return {MARVOLAN_VERSION_MAJOR, MARVOLAN_VERSION_MINOR, MARVOLAN_VERSION_PATCH};
}

void modDatabaseStatus::setProgramVersion(const DbVersion& version)
{
    st().program = version;
    st().versionSet = true;
}

void modDatabaseStatus::setInstalledVersionSource(std::function<QString()> source)
{
    st().installedVersion = std::move(source);
}

void modDatabaseStatus::reset()
{
    const int holds = st().holds; // holds belong to live objects
    st() = State{};
    st().holds = holds;
    gstrUpdateAppDir.clear();
}

MARVOLAN_REGISTER_RESET(modDatabaseStatus::reset)
