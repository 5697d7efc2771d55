#include "server/ProjectImport.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/InputHold.h"
#include "common/ModuleRegistry.h"
#include "common/PasswordHash.h"
#include "common/Services.h"
#include "data/ConnectionAdapter.h"
#include "data/modDatabase.h"

#include <QDateTime>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int ConnectTimeoutSeconds = 30;
constexpr unsigned MaxHashThreads = 4;
// The provider's own number for a refused password, beside the engine's 3031.
constexpr int AuthenticationFailed = static_cast<int>(0x80040E4DU);
// The engine's number for a value that does not fit its column.
constexpr int DataTypeMismatch = 3421;
// Rows copied between two looks at the window.
constexpr int RowsPerProgress = 250;

using Progress = ProjectImport::Progress;

// Lets the window repaint and show the progress; typed keys and clicks wait until the import is over.
void keepResponsive(const Progress& progress, const QString& text)
{
    if (progress)
        progress(text);
    processEventsHoldingInput();
}

// What a target column holds, by its declared type on SQLite.
enum class ColumnKind { Integer, Real, Date, Other };

ColumnKind kindOfDeclared(const QString& declared)
{
    const QString t = declared.toUpper();
    if (t.contains(QLatin1String("INT")))
        return ColumnKind::Integer;
    if (t.contains(QLatin1String("DATE")) || t.contains(QLatin1String("TIME")))
        return ColumnKind::Date;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) ||
        t.contains(QLatin1String("DOUB")) || t.contains(QLatin1String("NUMERIC")) ||
        t.contains(QLatin1String("DECIMAL")))
        return ColumnKind::Real;
    return ColumnKind::Other;
}

// The kinds of the target table's columns by lower-case name. SQLite would store any value in any column.
// The server refuses text where a number goes, but rounds a fraction into a whole-number column without a
// word: there only the whole-number columns are checked here.
QHash<QString, ColumnKind> columnKinds(DbConnection& target, const QString& table)
{
    QHash<QString, ColumnKind> kinds;
    QSqlQuery q(target.database());
    bool ran = false;
    if (target.engine() == DbEngine::SQLite) {
        // The table name comes from the import's own list.
        ran = q.exec(QStringLiteral("PRAGMA table_info(") + table + QLatin1Char(')'));
    } else {
        q.prepare(
            QStringLiteral("SELECT ORDINAL_POSITION, COLUMN_NAME, DATA_TYPE FROM information_schema.COLUMNS "
                           "WHERE TABLE_SCHEMA = DATABASE() AND LOWER(TABLE_NAME) = LOWER(?)"));
        // Bound as the connection binds texts (through ODBC as UTF-8 bytes); a failure throws.
        target.run(q, {table}, QStringLiteral("rtnUpdate"));
        ran = true;
    }
    if (!ran)
        throw target.errorOf(q.lastError(), QStringLiteral("rtnUpdate"));
    const bool server = target.engine() != DbEngine::SQLite;
    while (q.next()) {
        const ColumnKind kind = kindOfDeclared(q.value(2).toString());
        if (!server || kind == ColumnKind::Integer)
            kinds.insert(q.value(1).toString().toLower(), kind);
    }
    return kinds;
}

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// The value as the column stores it, or an invalid QVariant when it does not fit: a whole number, a
// number, or a date as "YYYY-MM-DD HH:MM:SS" (a date alone is at midnight).
QVariant fitted(const QVariant& v, ColumnKind kind)
{
    if (v.isNull() || kind == ColumnKind::Other)
        return v;
    bool ok = false;
    switch (kind) {
    case ColumnKind::Integer: {
        if (v.typeId() == QMetaType::Double) {
            const double d = v.toDouble();
            if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
                return QVariant(qlonglong(d));
            return {};
        }
        if (isNumber(v))
            return QVariant(v.toLongLong());
        if (v.typeId() != QMetaType::QString)
            return {};
        const qlonglong n = v.toString().trimmed().toLongLong(&ok);
        return ok ? QVariant(n) : QVariant();
    }
    case ColumnKind::Real: {
        if (isNumber(v))
            return QVariant(v.toDouble());
        if (v.typeId() != QMetaType::QString)
            return {};
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(d) ? QVariant(d) : QVariant();
    }
    case ColumnKind::Date: {
        if (v.typeId() != QMetaType::QString)
            return {};
        const QString text = v.toString();
        if (text.size() == 19 && QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid())
            return v;
        if (text.size() == 10 && QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).isValid())
            return QVariant(text + QStringLiteral(" 00:00:00"));
        return {};
    }
    case ColumnKind::Other:
        break;
    }
    return v;
}

QString kindName(ColumnKind kind)
{
    switch (kind) {
    case ColumnKind::Integer:
        return QStringLiteral("a whole number");
    case ColumnKind::Real:
        return QStringLiteral("a number");
    case ColumnKind::Date:
        return QStringLiteral("a date");
    case ColumnKind::Other:
        break;
    }
    return QStringLiteral("a value");
}

// Checks and converts a source row's values for the target columns; throws when one does not fit.
void fitRow(QVariantList& binds, const QList<ColumnKind>& kinds, const QStringList& columns,
            const QString& sourceTable, qsizetype row)
{
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const QVariant value = fitted(binds[i], kinds[i]);
        if (!value.isValid() && binds[i].isValid())
            throw AppError(
                DataTypeMismatch,
                QStringLiteral("Data type mismatch: row %1 of the project table %2 holds \"%3\" in "
                               "the column %4, which takes %5.")
                    .arg(row)
                    .arg(sourceTable, binds[i].toString().left(80), columns[i], kindName(kinds[i])),
                QStringLiteral("rtnUpdate"));
        binds[i] = value;
    }
}

ProjectImport::SourceOpener& opener()
{
    static ProjectImport::SourceOpener o;
    return o;
}

// The target column a source column goes to.
QString targetColumn(const ProjectImport::TableMap& t, const QString& column)
{
    if (t.source == QLatin1String("ProjectStatus") &&
        column.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("TicketID");
    if (t.source == QLatin1String("Status") &&
        column.compare(QLatin1String("Code"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("StatusCode");
    return column;
}

QString insertSql(DbConnection& target, const QString& table, const QStringList& columns)
{
    QStringList names;
    QStringList marks;
    for (const QString& c : columns) {
        names << target.quoteName(c);
        marks << QStringLiteral("?");
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(target.quoteName(table), names.join(QLatin1String(", ")), marks.join(QLatin1String(", ")));
}

void finishRead(DbConnection& source, QSqlQuery& rows)
{
    if (rows.lastError().isValid())
        throw source.errorOf(rows.lastError(), QStringLiteral("rtnUpdate"));
    rows.finish();
}

void emptyTable(DbConnection& target, const QString& table)
{
    target.execute(QStringLiteral("DELETE FROM ") + table);
}

// The source keeps plain passwords; the main database only their hashes. An empty one stays empty, which
// no login matches; one that is a hash already (a database this program wrote) comes over as it is when its
// limits are the program's own, and is emptied otherwise (its user needs a new password). The hashes are
// made on a few threads while this one keeps the window painted. Returns the users left without one.
int hashPasswords(QList<QVariantList>& users, int column, const Progress& progress)
{
    std::atomic<qsizetype> next{0};
    std::atomic<qsizetype> done{0};
    std::atomic<int> dropped{0};
    std::exception_ptr failure;
    std::mutex lock;
    std::condition_variable finished;
    auto work = [&] {
        for (qsizetype i = next++; i < users.size(); i = next++) {
            QVariant& value = users[i][column];
            const QString text = value.isNull() ? QString() : value.toString();
            try {
                if (text.startsWith(QLatin1String("$argon2"))) {
                    if (!PasswordHash::withinLimits(text)) {
                        value = QString();
                        ++dropped;
                    }
                } else if (!text.isEmpty()) {
                    value = PasswordHash::hashPassword(text);
                }
            } catch (...) {
                const std::lock_guard<std::mutex> hold(lock);
                if (!failure)
                    failure = std::current_exception();
                next = users.size();
            }
            ++done;
        }
        const std::lock_guard<std::mutex> hold(lock);
        finished.notify_all();
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1U, MaxHashThreads);
    std::vector<std::thread> helpers;
    for (unsigned n = 0; n < threads; ++n)
        helpers.emplace_back(work);
    const QString total = QString::number(users.size());
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(lock);
            finished.wait_for(hold, std::chrono::milliseconds(100));
            if (failure || done >= users.size())
                break;
        }
        keepResponsive(
            progress,
            QStringLiteral("Importing users: %1 of %2 passwords").arg(qlonglong(done.load())).arg(total));
    }
    for (std::thread& h : helpers)
        h.join();
    if (failure)
        std::rethrow_exception(failure);
    keepResponsive(progress, QStringLiteral("Importing users: %1 of %2 passwords").arg(total, total));
    return dropped;
}

// The source holds the main database's value forms (dates as "YYYY-MM-DD HH:MM:SS" text, which both engines
// read into their date columns). Each value must fit its target column, as the server demands.
int copyTable(DbConnection& source, DbConnection& target, const ProjectImport::TableMap& t,
              const Progress& progress)
{
    keepResponsive(progress, "Importing " + t.source + "...");
    emptyTable(target, t.target);
    const QHash<QString, ColumnKind> declared = columnKinds(target, t.target);
    QSqlQuery rows = source.query(QStringLiteral("SELECT * FROM ") + t.source);
    const QSqlRecord record = rows.record();
    QStringList columns;
    QList<ColumnKind> kinds;
    int password = -1;
    int assignedTo = -1;
    const bool tickets = t.target == QLatin1String("Tickets");
    for (int i = 0; i < record.count(); ++i) {
        const QString column = targetColumn(t, record.fieldName(i));
        if (t.target == QLatin1String("UserNames") &&
            column.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0)
            password = i;
        if (tickets && column.compare(QLatin1String("AssignedTo"), Qt::CaseInsensitive) == 0)
            assignedTo = i;
        columns << column;
        kinds << declared.value(column.toLower(), ColumnKind::Other);
    }
    if (tickets && assignedTo < 0) {
        assignedTo = int(columns.size());
        columns << QStringLiteral("AssignedTo");
    }
    const auto insert = target.statement(insertSql(target, t.target, columns));
    QVariantList binds(columns.size());
    qsizetype row = 0;
    if (password >= 0) {
        // The users are few and each hash takes a while: read them all, hash side by side, then write.
        QList<QVariantList> users;
        while (rows.next()) {
            for (int i = 0; i < record.count(); ++i)
                binds[i] = rows.value(i);
            fitRow(binds, kinds, columns, t.source, ++row);
            users << binds;
        }
        finishRead(source, rows);
        const int dropped = hashPasswords(users, password, progress);
        for (const QVariantList& user : users)
            target.run(*insert, user, QStringLiteral("rtnUpdate"));
        insert->finish();
        return dropped;
    }
    while (rows.next()) {
        for (int i = 0; i < record.count(); ++i)
            binds[i] = rows.value(i);
        fitRow(binds, kinds, columns, t.source, ++row);
        // Every imported incident goes to the user with ID 1.
        if (tickets)
            binds[assignedTo] = 1;
        target.run(*insert, binds, QStringLiteral("rtnUpdate"));
        if (row % RowsPerProgress == 0)
            keepResponsive(progress, QStringLiteral("Importing %1: %2 rows").arg(t.source).arg(row));
    }
    finishRead(source, rows);
    insert->finish();
    return 0;
}

// The employee list from the source's users, the administrator left out. A Null name is not compared
// equal to anything, so, as in the query the list was made with, such a user gives no employee.
void rebuildEmployees(DbConnection& source, DbConnection& target)
{
    emptyTable(target, QStringLiteral("Employees"));
    QSqlQuery users = source.query(QStringLiteral("SELECT ID, UserName, UserType, Ext, Name FROM UserNames"));
    const auto insert =
        target.statement(insertSql(target, QStringLiteral("Employees"),
                                   {"EmployeeNo", "FirstName", "LastName", "UserID", "EmployeeType", "Ext"}));
    while (users.next()) {
        const QVariant name = users.value(4);
        if (name.isNull() ||
            name.toString().compare(QLatin1String("Administrator"), Qt::CaseInsensitive) == 0)
            continue;
        const ProjectImport::SplitName split = ProjectImport::splitName(name.toString());
        target.run(*insert,
                   {users.value(0), split.first, split.last, users.value(1), users.value(2), users.value(3)},
                   QStringLiteral("rtnUpdate"));
    }
    finishRead(source, users);
    insert->finish();
}

} // namespace

const QList<ProjectImport::TableMap>& ProjectImport::tables()
{
    static const QList<TableMap> list = {
        {"ClosedCodes", "ClosedCodes"}, {"HistoryLog", "HistoryLog"},   {"POs", "POs"},
        {"Priorities", "Priorities"},   {"Projects", "Projects"},       {"ProjectStatus", "Tickets"},
        {"Releases", "Releases"},       {"RequestType", "RequestType"}, {"Status", "Status"},
        {"UserNames", "UserNames"},
    };
    return list;
}

ProjectImport::SplitName ProjectImport::splitName(const QString& name)
{
    // Outer blanks are typing slips: a leading one would otherwise leave the first name empty. Both parts
    // are texts, empty ones included, never Null.
    const QString trimmed = name.trimmed();
    const qsizetype blank = trimmed.indexOf(u' ');
    SplitName split{QStringLiteral(""), QStringLiteral("")};
    if (blank < 0) {
        split.last += trimmed;
    } else {
        split.first += trimmed.left(blank);
        split.last += trimmed.mid(blank + 1).trimmed();
    }
    return split;
}

QString ProjectImport::sourceConnectString(const QString& path, const QString& password)
{
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Persist Security Info=False;Data Source=") +
           ConnectionAdapter::quoteValue(path, false) + QStringLiteral(";JET OLEDB:Database Password=") +
           ConnectionAdapter::quoteValue(password, false) + QStringLiteral(";Mode=Read;");
}

DbConnectionPtr ProjectImport::openSource(const QString& path, const QString& password)
{
    if (opener())
        return opener()(path, password);
    return DbConnection::open(sourceConnectString(path, password), ConnectTimeoutSeconds);
}

void ProjectImport::setSourceOpener(SourceOpener o)
{
    opener() = std::move(o);
}

bool ProjectImport::isPasswordRefused(int errorNumber)
{
    return errorNumber == InvalidPassword || errorNumber == AuthenticationFailed;
}

int ProjectImport::copyAll(DbConnection& source, DbConnection& target, const Progress& progress)
{
    // One transaction: a failure part-way leaves the main database as it was.
    int dropped = 0;
    target.writeTransaction(
        [&] {
            dropped = 0;
            for (const TableMap& t : tables())
                dropped += copyTable(source, target, t, progress);
            keepResponsive(progress, QStringLiteral("Importing employees..."));
            rebuildEmployees(source, target);
        },
        1);
    return dropped;
}

bool ProjectImport::rtnUpdate(const QString& path, const std::function<void(const QString&)>& status,
                              const Progress& progress)
{
    gstrMessage = QStringLiteral("You are about to update your Marvolan Database with data from a Project "
                                 "Database\r\nDo you want to continue");
    if (msgService().msgBox(gstrMessage, Mb::YesNo | Mb::Question | Mb::DefaultButton1, gstrMsgTitle) ==
        Mb::No)
        return false;

    UiFeedback& feedback = *services().feedback;
    feedback.setBusy(true);
    QString password;
    DbConnectionPtr source;
    while (!source) {
        try {
            source = openSource(path, password);
        } catch (const AppError& e) {
            if (!isPasswordRefused(e.number)) {
                feedback.setBusy(false);
                ReportUnexpectedError(QStringLiteral("rtnUpdate"), e);
            }
            feedback.setBusy(false);
            bool ok = false;
            const QString typed = msgService().passwordBox(
                QStringLiteral("Please Enter the Database Password"), QStringLiteral("Open Database"), &ok);
            if (!ok || typed.isEmpty()) {
                gstrMessage = QStringLiteral("Operation Canceled by User");
                msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, gstrAppTitle);
                return false;
            }
            password = typed;
            feedback.setBusy(true);
        }
    }

    int withoutPassword = 0;
    try {
        if (!gcnDatabase)
            throw AppError(ErrNo::ObjectClosed, QStringLiteral("The main database is not open."));
        withoutPassword = copyAll(*source, *gcnDatabase, progress);
    } catch (const AppError& e) {
        source.reset();
        feedback.setBusy(false);
        ReportUnexpectedError(QStringLiteral("rtnUpdate"), e);
    } catch (const std::exception& e) {
        source.reset();
        feedback.setBusy(false);
        ReportUnexpectedError(QStringLiteral("rtnUpdate"), e);
    }
    source.reset();
    feedback.setBusy(false);

    gstrMessage = QStringLiteral("Import of Project Data is complete!");
    if (status)
        status(gstrMessage);
    if (withoutPassword > 0)
        gstrMessage +=
            QStringLiteral("\r\n\r\n%1 imported user%2 a new password: the stored one asked for more "
                           "work than this program allows and was not taken over.")
                .arg(withoutPassword)
                .arg(withoutPassword == 1 ? QStringLiteral(" needs") : QStringLiteral("s need"));
    msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, gstrMsgTitle);
    gintAnswer = 0;
    return true;
}

void ProjectImport::reset()
{
    opener() = nullptr;
}

MARVOLAN_REGISTER_RESET(ProjectImport::reset);
