#include "ContentionFloor.h"

#include "common/AppError.h"
#include "incidents/IncidentStore.h"
#include "support/IncidentSaves.h"
#include "support/TestFixture.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mysql.h>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

struct Value
{
    enum Kind { Null, Int, Text } kind = Null;
    long long i = 0;
    std::string s;
};

Value valueOf(const QVariant& raw)
{
    const QVariant v = IncidentStore::bindable(raw);
    Value out;
    if (!v.isValid() || v.isNull())
        return out;
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        out.kind = Value::Int;
        out.i = v.toLongLong();
        return out;
    default:
        out.kind = Value::Text;
        out.s = v.toString().toStdString();
        return out;
    }
}

// The saves IncidentSaves makes: the same columns and values.
IncidentChange changeOf(qint64 ticketId, int copy, int n)
{
    IncidentChange c;
    c.isNew = ticketId == 0;
    c.ticketId = ticketId;
    c.userId = copy;
    c.now = QDateTime::currentDateTime();
    c.openDate = c.now;
    c.statusDate = c.now;
    c.historyDate = c.now;
    c.requestedBy = 100;
    c.who = 100;
    c.status = 1;
    c.priority = 1 + n % 3;
    c.requestType = 1;
    c.project = 1;
    c.assignedTo = copy;
    c.closeCode = -1;
    c.description = IncidentSaves::noteOf(copy, n);
    c.historyNotes = {c.isNew ? QStringLiteral("New Incident Opened") : IncidentSaves::noteOf(copy, n)};
    return c;
}

struct Save
{
    bool isNew = false;
    qint64 ticket = 0;
    std::vector<std::string> columns; // the row's columns, as IncidentStore writes them
    std::vector<Value> values;
    std::vector<std::string> checked; // the columns the change compares with what it read
    Value openDate, historyDate, note, who, user;
};

Save saveOf(qint64 ticket, int copy, int n)
{
    const IncidentChange c = changeOf(ticket, copy, n);
    Save s;
    s.isNew = c.isNew;
    s.ticket = ticket;
    for (const auto& [column, value] : IncidentStore::rowValues(c)) {
        s.columns.push_back(column.toStdString());
        s.values.push_back(valueOf(value));
        if (column != "DateLastModified" && column != "ModifiedBy")
            s.checked.push_back(column.toStdString());
    }
    s.openDate = valueOf(c.openDate);
    s.historyDate = valueOf(c.historyDate);
    s.note = valueOf(c.historyNotes.constFirst());
    s.who = valueOf(c.who);
    s.user = valueOf(c.userId);
    return s;
}

std::string join(const std::vector<std::string>& parts, const char* glue, const char* suffix = "")
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? glue : "") + parts[i] + suffix;
    return out;
}

std::string marks(size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += i ? ", ?" : "?";
    return out;
}

std::string insertTicketSql(const Save& s)
{
    return "INSERT INTO Tickets (TicketID, CreatedBy, OpenDate, " + join(s.columns, ", ") + ") VALUES (" +
           marks(s.columns.size() + 3) + ")";
}

std::string updateSql(const Save& s, const std::vector<Value>& originals)
{
    std::string sql = "UPDATE Tickets SET " + join(s.columns, ", ", " = ?") + " WHERE TicketID = ?";
    for (size_t i = 0; i < s.checked.size(); ++i)
        sql += " AND " + s.checked[i] + (originals[i].kind == Value::Null ? " IS NULL" : " = ?");
    return sql;
}

long long nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// ---- SQLite through its C API, in strict arrival order on a ticket lock file ----

struct TicketLock
{
    int fd = -1;
    long long ticket = 0;
    static off_t slot(long long t) { return 4096 + off_t(((t % 4096) + 4096) % 4096); }
    bool lock(short type, off_t at, off_t length, bool wait)
    {
        struct flock fl;
        std::memset(&fl, 0, sizeof fl);
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        fl.l_start = at;
        fl.l_len = length;
        int rc;
        do
            rc = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
        while (rc != 0 && errno == EINTR);
        return rc == 0;
    }
    void enter()
    {
        lock(F_WRLCK, 0, 8, true);
        if (::pread(fd, &ticket, sizeof ticket, 0) != ssize_t(sizeof ticket))
            ticket = 0;
        const long long next = ticket + 1;
        (void)!::pwrite(fd, &next, sizeof next, 0);
        lock(F_WRLCK, slot(ticket), 1, true);
        lock(F_UNLCK, 0, 8, false);
        lock(F_RDLCK, slot(ticket - 1), 1, true);
        lock(F_UNLCK, slot(ticket - 1), 1, false);
    }
    void leave() { lock(F_UNLCK, slot(ticket), 1, false); }
};

struct Sqlite
{
    sqlite3* db = nullptr;
    std::map<std::string, sqlite3_stmt*> statements;
    sqlite3_stmt* stmt(const std::string& sql)
    {
        sqlite3_stmt*& s = statements[sql];
        if (!s &&
            sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "floor: %s: %s\n", sql.c_str(), sqlite3_errmsg(db));
        return s;
    }
    void bind(sqlite3_stmt* s, int at, const Value& v)
    {
        if (v.kind == Value::Int)
            sqlite3_bind_int64(s, at, v.i);
        else if (v.kind == Value::Text)
            sqlite3_bind_text(s, at, v.s.data(), int(v.s.size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(s, at);
    }
    int run(sqlite3_stmt* s) // the step's result, the statement reset
    {
        const int rc = sqlite3_step(s);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        return rc;
    }
    long long largest(const char* sql)
    {
        sqlite3_stmt* s = stmt(sql);
        long long v = 0;
        if (sqlite3_step(s) == SQLITE_ROW)
            v = sqlite3_column_int64(s, 0);
        sqlite3_reset(s);
        return v;
    }
    ~Sqlite()
    {
        for (auto& [sql, s] : statements)
            sqlite3_finalize(s);
        sqlite3_close_v2(db);
    }
};

// Returns 0 when stored, else the refusal's number.
int sqliteSave(Sqlite& lite, TicketLock& order, const Save& s, const std::vector<Value>& originals,
               qint64& id)
{
    order.enter();
    struct Leave
    {
        TicketLock& order;
        ~Leave() { order.leave(); }
    } leave{order};
    if (lite.run(lite.stmt("BEGIN IMMEDIATE")) != SQLITE_DONE)
        return ErrNo::RecordLocked;
    const auto fail = [&](int number) {
        lite.run(lite.stmt("ROLLBACK"));
        return number;
    };
    if (!s.isNew) {
        sqlite3_stmt* u = lite.stmt(updateSql(s, originals));
        int at = 1;
        for (const Value& v : s.values)
            lite.bind(u, at++, v);
        lite.bind(u, at++, Value{Value::Int, s.ticket, {}});
        for (const Value& v : originals)
            if (v.kind != Value::Null)
                lite.bind(u, at++, v);
        if (lite.run(u) != SQLITE_DONE)
            return fail(ErrNo::RecordLocked);
        if (sqlite3_changes(lite.db) == 0)
            return fail(ErrNo::ChangedByAnotherUser);
    }
    const long long log = lite.largest("SELECT MAX(LogNumber) FROM HistoryLog") + 1;
    id = s.ticket;
    if (s.isNew) {
        id = lite.largest("SELECT MAX(TicketID) FROM Tickets") + 1;
        sqlite3_stmt* t = lite.stmt(insertTicketSql(s));
        lite.bind(t, 1, Value{Value::Int, id, {}});
        lite.bind(t, 2, s.user);
        lite.bind(t, 3, s.openDate);
        int at = 4;
        for (const Value& v : s.values)
            lite.bind(t, at++, v);
        if (lite.run(t) != SQLITE_DONE)
            return fail(ErrNo::RecordLocked);
    }
    sqlite3_stmt* h =
        lite.stmt("INSERT INTO HistoryLog (LogNumber, ID, [Date], Notes, Who) VALUES (?, ?, ?, ?, ?)");
    lite.bind(h, 1, Value{Value::Int, log, {}});
    lite.bind(h, 2, Value{Value::Int, id, {}});
    lite.bind(h, 3, s.historyDate);
    lite.bind(h, 4, s.note);
    lite.bind(h, 5, s.who);
    if (lite.run(h) != SQLITE_DONE)
        return fail(ErrNo::RecordLocked);
    if (lite.run(lite.stmt("COMMIT")) != SQLITE_DONE)
        return fail(ErrNo::RecordLocked);
    return 0;
}

std::vector<Value> sqliteOriginals(Sqlite& lite, const Save& s)
{
    sqlite3_stmt* q = lite.stmt("SELECT " + join(s.checked, ", ") + " FROM Tickets WHERE TicketID = ?");
    sqlite3_bind_int64(q, 1, s.ticket);
    std::vector<Value> out(s.checked.size());
    if (sqlite3_step(q) == SQLITE_ROW) {
        for (size_t i = 0; i < out.size(); ++i) {
            switch (sqlite3_column_type(q, int(i))) {
            case SQLITE_NULL:
                break;
            case SQLITE_INTEGER:
                out[i] = Value{Value::Int, sqlite3_column_int64(q, int(i)), {}};
                break;
            default:
                out[i] = Value{Value::Text, 0, reinterpret_cast<const char*>(sqlite3_column_text(q, int(i)))};
            }
        }
    }
    sqlite3_reset(q);
    return out;
}

// ---- MariaDB through its C client, the history key drawn under SELECT ... FOR UPDATE ----

struct Maria
{
    MYSQL* db = nullptr;
    std::map<std::string, MYSQL_STMT*> statements;
    MYSQL_STMT* stmt(const std::string& sql)
    {
        MYSQL_STMT*& s = statements[sql];
        if (!s) {
            s = mysql_stmt_init(db);
            if (mysql_stmt_prepare(s, sql.c_str(), sql.size()) != 0)
                std::fprintf(stderr, "floor: %s: %s\n", sql.c_str(), mysql_stmt_error(s));
        }
        return s;
    }
    // Runs a statement with its values; 0 or the server's error number.
    int run(MYSQL_STMT* s, const std::vector<const Value*>& values)
    {
        std::vector<MYSQL_BIND> b(values.size());
        std::vector<unsigned long> lengths(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            std::memset(&b[i], 0, sizeof b[i]);
            const Value& v = *values[i];
            if (v.kind == Value::Int) {
                b[i].buffer_type = MYSQL_TYPE_LONGLONG;
                b[i].buffer = const_cast<long long*>(&v.i);
            } else if (v.kind == Value::Text) {
                lengths[i] = v.s.size();
                b[i].buffer_type = MYSQL_TYPE_STRING;
                b[i].buffer = const_cast<char*>(v.s.data());
                b[i].buffer_length = lengths[i];
                b[i].length = &lengths[i];
            } else {
                b[i].buffer_type = MYSQL_TYPE_NULL;
            }
        }
        if ((!b.empty() && mysql_stmt_bind_param(s, b.data()) != 0) || mysql_stmt_execute(s) != 0)
            return int(mysql_stmt_errno(s));
        return 0;
    }
    // The result's last column as a number (0 for Null), or the error number in err.
    long long largest(MYSQL_STMT* s, int columns, int& err)
    {
        err = run(s, {});
        if (err)
            return 0;
        std::vector<MYSQL_BIND> r(static_cast<size_t>(columns));
        std::vector<long long> v(size_t(columns), 0);
        std::vector<my_bool> nulls(size_t(columns), 0);
        for (int i = 0; i < columns; ++i) {
            std::memset(&r[size_t(i)], 0, sizeof r[size_t(i)]);
            r[size_t(i)].buffer_type = MYSQL_TYPE_LONGLONG;
            r[size_t(i)].buffer = &v[size_t(i)];
            r[size_t(i)].is_null = &nulls[size_t(i)];
        }
        mysql_stmt_bind_result(s, r.data());
        const int rc = mysql_stmt_fetch(s);
        mysql_stmt_free_result(s);
        if (rc != 0 && rc != MYSQL_DATA_TRUNCATED)
            return 0;
        return nulls.back() ? 0 : v.back();
    }
    ~Maria()
    {
        for (auto& [sql, s] : statements)
            mysql_stmt_close(s);
        mysql_close(db);
    }
};

int mariaRefusal(int err)
{
    return err == 1205 ? ErrNo::RecordLocked : err;
}

int mariaSave(Maria& m, const Save& s, const std::vector<Value>& originals, qint64& id)
{
    if (mysql_query(m.db, "START TRANSACTION") != 0)
        return int(mysql_errno(m.db));
    const auto fail = [&](int number) {
        mysql_query(m.db, "ROLLBACK");
        return mariaRefusal(number);
    };
    if (!s.isNew) {
        std::vector<const Value*> binds;
        for (const Value& v : s.values)
            binds.push_back(&v);
        const Value ticket{Value::Int, s.ticket, {}};
        binds.push_back(&ticket);
        for (const Value& v : originals)
            if (v.kind != Value::Null)
                binds.push_back(&v);
        MYSQL_STMT* u = m.stmt(updateSql(s, originals));
        if (const int err = m.run(u, binds))
            return fail(err);
        if (mysql_stmt_affected_rows(u) == 0)
            return fail(ErrNo::ChangedByAnotherUser);
    }
    int err = 0;
    const long long log =
        m.largest(m.stmt("SELECT MIN(LogNumber), MAX(LogNumber) FROM HistoryLog FOR UPDATE"), 2, err) + 1;
    if (err)
        return fail(err);
    id = s.ticket;
    if (s.isNew) {
        id = m.largest(m.stmt("SELECT MAX(TicketID) FROM Tickets"), 1, err) + 1;
        if (err)
            return fail(err);
        const Value key{Value::Int, id, {}};
        std::vector<const Value*> binds{&key, &s.user, &s.openDate};
        for (const Value& v : s.values)
            binds.push_back(&v);
        if (const int e = m.run(m.stmt(insertTicketSql(s)), binds))
            return fail(e);
    }
    const Value logKey{Value::Int, log, {}}, incident{Value::Int, id, {}};
    if (const int e =
            m.run(m.stmt("INSERT INTO HistoryLog (LogNumber, ID, `Date`, Notes, Who) VALUES (?, ?, ?, ?, ?)"),
                  {&logKey, &incident, &s.historyDate, &s.note, &s.who}))
        return fail(e);
    if (mysql_query(m.db, "COMMIT") != 0)
        return fail(int(mysql_errno(m.db)));
    return 0;
}

// As the program's write does: a deadlock runs the transaction again, a duplicate key draws again; both
// within the same save.
int mariaSaveRetried(Maria& m, const Save& s, const std::vector<Value>& originals, qint64& id)
{
    int refused = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        refused = mariaSave(m, s, originals, id);
        if (refused != 1213 && refused != 1062)
            break;
    }
    return refused;
}

std::vector<Value> mariaOriginals(Maria& m, const Save& s)
{
    std::vector<Value> out(s.checked.size());
    const std::string sql =
        "SELECT " + join(s.checked, ", ") + " FROM Tickets WHERE TicketID = " + std::to_string(s.ticket);
    if (mysql_query(m.db, sql.c_str()) != 0)
        return out;
    MYSQL_RES* res = mysql_store_result(m.db);
    if (!res)
        return out;
    if (MYSQL_ROW row = mysql_fetch_row(res)) {
        for (size_t i = 0; i < out.size(); ++i)
            if (row[i])
                out[i] = Value{Value::Text, 0, row[i]};
    }
    mysql_free_result(res);
    return out;
}

} // namespace

int ContentionFloor::runCopy(bool server, const QString& target, int saves, int copy, int seeded, FILE* out,
                             const std::function<void()>& ready)
{
    Sqlite lite;
    TicketLock order;
    Maria maria;
    if (server) {
        const auto m = TestFixture::mariadb();
        maria.db = mysql_init(nullptr);
        unsigned int timeout = 30;
        mysql_options(maria.db, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
        if (!m || !mysql_real_connect(maria.db, m->host.toUtf8().constData(), m->user.toUtf8().constData(),
                                      m->password.toUtf8().constData(), target.toUtf8().constData(),
                                      unsigned(m->port), nullptr, CLIENT_FOUND_ROWS)) {
            std::fprintf(stderr, "floor copy %d: %s\n", copy, mysql_error(maria.db));
            return 1;
        }
        // The program's session: read committed, the same lock wait.
        mysql_query(maria.db, "SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED");
        mysql_query(maria.db, "SET SESSION innodb_lock_wait_timeout = 10");
        mysql_autocommit(maria.db, 1);
    } else {
        const QByteArray file = target.toUtf8();
        if (sqlite3_open_v2(file.constData(), &lite.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "floor copy %d: cannot open %s\n", copy, file.constData());
            return 1;
        }
        // The program's settings: its busy time-out, the write-ahead log of a local file, SQLite's own
        // synchronous.
        sqlite3_busy_timeout(lite.db, 10000);
        sqlite3_exec(lite.db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(lite.db, "PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr);
        order.fd = ::open((file + "-floor").constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (order.fd < 0)
            return 1;
    }
    if (ready)
        ready();
    const long long began = nowUs();
    for (int n = 0; n < saves; ++n) {
        const bool isNew = n % 2 == 0 || seeded == 0;
        const qint64 target = isNew ? 0 : 1 + QRandomGenerator::global()->bounded(seeded);
        for (;;) {
            const Save s = saveOf(target, copy, n);
            const std::vector<Value> originals =
                isNew ? std::vector<Value>(s.checked.size())
                      : (server ? mariaOriginals(maria, s) : sqliteOriginals(lite, s));
            qint64 id = 0;
            const SteadyClock::time_point t = SteadyClock::now();
            const int refused = server ? mariaSaveRetried(maria, s, originals, id)
                                       : sqliteSave(lite, order, s, originals, id);
            const long long us =
                std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - t).count();
            if (refused == 0) {
                std::fprintf(out, "%s %lld %lld\n", isNew ? "new" : "change", qint64(id), us);
                break;
            }
            std::fprintf(out, "refused %d %lld\n", refused, us);
        }
    }
    std::fprintf(out, "span %lld %lld\n", began, nowUs());
    std::fflush(out);
    return 0;
}
