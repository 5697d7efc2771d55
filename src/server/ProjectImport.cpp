#include "server/ProjectImport.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/ModuleRegistry.h"
#include "common/PasswordHash.h"
#include "common/Services.h"
#include "data/ConnectionAdapter.h"
#include "data/modDatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int ConnectTimeoutSeconds = 30;
constexpr unsigned MaxHashThreads = 4;
// The provider's own number for a refused password, beside the engine's 3031.
constexpr int AuthenticationFailed = static_cast<int>(0x80040E4DU);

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
// no login matches; one that is a hash already (a database this program wrote) comes over as it is. The
// hashes are made on a few threads at once (each takes its own memory).
void hashPasswords(QList<QVariantList>& users, int column)
{
    std::atomic<qsizetype> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto work = [&] {
        for (qsizetype i = next++; i < users.size(); i = next++) {
            QVariant& value = users[i][column];
            if (value.isNull() || value.toString().isEmpty() ||
                PasswordHash::isPasswordHash(value.toString()))
                continue;
            try {
                value = PasswordHash::hashPassword(value.toString());
            } catch (...) {
                const std::lock_guard<std::mutex> hold(failureLock);
                if (!failure)
                    failure = std::current_exception();
                next = users.size();
            }
        }
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1U, MaxHashThreads);
    std::vector<std::thread> helpers;
    for (unsigned n = 1; n < threads; ++n)
        helpers.emplace_back(work);
    work();
    for (std::thread& h : helpers)
        h.join();
    if (failure)
        std::rethrow_exception(failure);
}

// The source holds the main database's value forms (dates as "YYYY-MM-DD HH:MM:SS" text, which both engines
// read into their date columns): values go across as read, unconverted.
void copyTable(DbConnection& source, DbConnection& target, const ProjectImport::TableMap& t)
{
    emptyTable(target, t.target);
    QSqlQuery rows = source.query(QStringLiteral("SELECT * FROM ") + t.source);
    const QSqlRecord record = rows.record();
    QStringList columns;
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
    }
    if (tickets && assignedTo < 0) {
        assignedTo = int(columns.size());
        columns << QStringLiteral("AssignedTo");
    }
    const auto insert = target.statement(insertSql(target, t.target, columns));
    QVariantList binds(columns.size());
    if (password >= 0) {
        // The users are few and each hash takes a while: read them all, hash side by side, then write.
        QList<QVariantList> users;
        while (rows.next()) {
            for (int i = 0; i < record.count(); ++i)
                binds[i] = rows.value(i);
            users << binds;
        }
        finishRead(source, rows);
        hashPasswords(users, password);
        for (const QVariantList& user : users)
            target.run(*insert, user, QStringLiteral("rtnUpdate"));
        insert->finish();
        return;
    }
    while (rows.next()) {
        for (int i = 0; i < record.count(); ++i)
            binds[i] = rows.value(i);
        // Every imported incident goes to the user with ID 1.
        if (tickets)
            binds[assignedTo] = 1;
        target.run(*insert, binds, QStringLiteral("rtnUpdate"));
    }
    finishRead(source, rows);
    insert->finish();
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

void ProjectImport::copyAll(DbConnection& source, DbConnection& target)
{
    // One transaction: a failure part-way leaves the main database as it was.
    target.writeTransaction(
        [&] {
            for (const TableMap& t : tables())
                copyTable(source, target, t);
            rebuildEmployees(source, target);
        },
        1);
}

bool ProjectImport::rtnUpdate(const QString& path, const std::function<void(const QString&)>& status)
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

    try {
        if (!gcnDatabase)
            throw AppError(ErrNo::ObjectClosed, QStringLiteral("The main database is not open."));
        copyAll(*source, *gcnDatabase);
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
    msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, gstrMsgTitle);
    gintAnswer = 0;
    return true;
}

void ProjectImport::reset()
{
    opener() = nullptr;
}

MARVOLAN_REGISTER_RESET(ProjectImport::reset);
