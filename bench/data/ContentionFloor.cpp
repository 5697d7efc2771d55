#include "ContentionFloor.h"

#include "common/AppError.h"
#include "data/ConnectionAdapter.h"
#include "data/JetFunctions.h"
#include "data/TextWeights.h"
#include "data/WriteMark.h"
#include "incidents/IncidentStore.h"
#include "support/CopyLineup.h"
#include "support/IncidentSaves.h"
#include "support/TestFixture.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mysql.h>
#include <sched.h>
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
    bool string = false; // a text column's value (dates travel as text too, but compare as dates)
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

Value intValue(long long i)
{
    return Value{Value::Int, i, {}, false};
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
    // The saves IncidentSaves makes: the same columns and values.
    const IncidentChange c = IncidentSaves::saveOf(ticket, copy, n);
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

// The change's statement as the incident save writes it: every original compared exactly, byte for byte.
std::string updateSql(const Save& s, const std::vector<Value>& originals, bool server)
{
    std::string sql = "UPDATE Tickets SET " + join(s.columns, ", ", " = ?") + " WHERE TicketID = ?";
    for (size_t i = 0; i < s.checked.size(); ++i) {
        const std::string& c = s.checked[i];
        if (originals[i].kind == Value::Null)
            sql += " AND " + c + " IS NULL";
        else if (!server)
            sql += " AND " + c + " = ? COLLATE BINARY";
        else if (originals[i].string)
            sql += " AND CAST(CONVERT(" + c +
                   " USING utf8mb4) AS BINARY) = CAST(CONVERT(? USING utf8mb4) AS BINARY)";
        else
            sql += " AND " + c + " = ?";
    }
    return sql;
}

// How a save ended: stored, refused the way the program refuses it (the user saves again), or failed.
struct Outcome
{
    int refused = 0;   // 0: stored
    std::string error; // set: the floor cannot go on
    static Outcome failed(std::string why) { return Outcome{0, std::move(why)}; }
};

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
    // As the program's queue does: the writer let in is often woken on this processor, and runs first.
    void leave()
    {
        lock(F_UNLCK, slot(ticket), 1, false);
        sched_yield();
    }
};

// The program's order of the case-insensitive columns: their indexes are kept in it.
int textOrder(void*, int na, const void* a, int nb, const void* b)
{
    return TextWeights::compareUtf8(static_cast<const char*>(a), na, static_cast<const char*>(b), nb);
}

// The program's busy handler: even short random steps up to its busy time-out, not SQLite's ever longer
// sleeps, so a commit waiting for a reader goes on as soon as the program's would.
int busyWait(void*, int count)
{
    static SteadyClock::time_point waitedFrom;
    if (count == 0)
        waitedFrom = SteadyClock::now();
    if (SteadyClock::now() - waitedFrom >= std::chrono::milliseconds(ConnectionAdapter::SqliteBusyTimeoutMs))
        return 0;
    QThread::usleep(50 + QRandomGenerator::global()->bounded(450));
    return 1;
}

struct Sqlite
{
    sqlite3* db = nullptr;
    std::map<std::string, sqlite3_stmt*> statements;
    std::map<unsigned long long, sqlite3_stmt*> updates; // by which originals are Null, one bit a column
    std::string error;
    sqlite3_stmt* stmt(const std::string& sql)
    {
        sqlite3_stmt*& s = statements[sql];
        if (!s &&
            sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
            error = sql + ": " + sqlite3_errmsg(db);
            s = nullptr;
        }
        return s;
    }
    // The change's statement for this shape of originals: its text is built once per shape.
    sqlite3_stmt* update(const Save& s, const std::vector<Value>& originals)
    {
        unsigned long long form = 0;
        for (size_t i = 0; i < originals.size(); ++i)
            if (originals[i].kind == Value::Null)
                form |= 1ULL << i;
        sqlite3_stmt*& u = updates[form];
        if (!u)
            u = stmt(updateSql(s, originals, false));
        return u;
    }
    // The values live as long as the save: bound in place, not copied.
    static void bind(sqlite3_stmt* s, int at, const Value& v)
    {
        if (v.kind == Value::Int)
            sqlite3_bind_int64(s, at, v.i);
        else if (v.kind == Value::Text)
            sqlite3_bind_text(s, at, v.s.data(), int(v.s.size()), SQLITE_STATIC);
        else
            sqlite3_bind_null(s, at);
    }
    int run(sqlite3_stmt* s) // the step's result, the statement reset
    {
        if (!s)
            return SQLITE_ERROR;
        const int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            error = sqlite3_errmsg(db);
        sqlite3_reset(s);
        return rc;
    }
    long long largest(sqlite3_stmt* s, int& rc)
    {
        long long v = 0;
        rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            v = sqlite3_column_int64(s, 0);
            rc = SQLITE_DONE;
        } else if (rc != SQLITE_DONE) {
            error = sqlite3_errmsg(db);
        }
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

// Everything a save can do before its turn is done before it: the statements prepared (and their text
// built) once, every value known before the keys are drawn bound. The turn runs the statements alone.
Outcome sqliteSave(Sqlite& lite, TicketLock& order, const Save& s, const std::vector<Value>& originals,
                   qint64& id)
{
    sqlite3_stmt* const begin = lite.stmt("BEGIN IMMEDIATE");
    sqlite3_stmt* const commit = lite.stmt("COMMIT");
    sqlite3_stmt* const rollback = lite.stmt("ROLLBACK");
    sqlite3_stmt* const maxLog = lite.stmt("SELECT MAX(LogNumber) FROM HistoryLog");
    sqlite3_stmt* const maxTicket = lite.stmt("SELECT MAX(TicketID) FROM Tickets");
    sqlite3_stmt* const history =
        lite.stmt("INSERT INTO HistoryLog (LogNumber, ID, [Date], Notes, Who) VALUES (?, ?, ?, ?, ?)");
    sqlite3_stmt* const write = s.isNew ? lite.stmt(insertTicketSql(s)) : lite.update(s, originals);
    if (!begin || !commit || !rollback || !maxLog || !maxTicket || !history || !write)
        return Outcome::failed(lite.error);
    int at = 1;
    if (s.isNew) {
        at = 2; // the key is drawn in the turn
        Sqlite::bind(write, at++, s.user);
        Sqlite::bind(write, at++, s.openDate);
        for (const Value& v : s.values)
            Sqlite::bind(write, at++, v);
    } else {
        for (const Value& v : s.values)
            Sqlite::bind(write, at++, v);
        Sqlite::bind(write, at++, intValue(s.ticket));
        for (const Value& v : originals)
            if (v.kind != Value::Null)
                Sqlite::bind(write, at++, v);
        sqlite3_bind_int64(history, 2, s.ticket);
    }
    Sqlite::bind(history, 3, s.historyDate);
    Sqlite::bind(history, 4, s.note);
    Sqlite::bind(history, 5, s.who);

    order.enter();
    struct Leave
    {
        TicketLock& order;
        ~Leave() { order.leave(); }
    } leave{order};
    // Locked (another copy holds the file past the busy time-out) is the program's refusal; anything
    // else means the floor does not do the program's work, and its figures would mean nothing.
    const auto ended = [&](int rc) {
        const bool locked = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
        return locked ? Outcome{ErrNo::RecordLocked, {}} : Outcome::failed(lite.error);
    };
    const auto fail = [&](int rc) {
        const Outcome out = ended(rc);
        lite.run(rollback);
        return out;
    };
    if (const int rc = lite.run(begin); rc != SQLITE_DONE)
        return ended(rc);
    if (!s.isNew) {
        if (const int rc = lite.run(write); rc != SQLITE_DONE)
            return fail(rc);
        if (sqlite3_changes(lite.db) == 0) {
            lite.run(rollback);
            return Outcome{ErrNo::ChangedByAnotherUser, {}};
        }
    }
    int rc = SQLITE_DONE;
    const long long log = lite.largest(maxLog, rc) + 1;
    if (rc != SQLITE_DONE)
        return fail(rc);
    id = s.ticket;
    if (s.isNew) {
        id = lite.largest(maxTicket, rc) + 1;
        if (rc != SQLITE_DONE)
            return fail(rc);
        sqlite3_bind_int64(write, 1, id);
        sqlite3_bind_int64(history, 2, id);
        if (const int r = lite.run(write); r != SQLITE_DONE)
            return fail(r);
    }
    sqlite3_bind_int64(history, 1, log);
    if (const int r = lite.run(history); r != SQLITE_DONE)
        return fail(r);
    if (const int r = lite.run(commit); r != SQLITE_DONE)
        return fail(r);
    return {};
}

std::vector<Value> sqliteOriginals(Sqlite& lite, const Save& s)
{
    std::vector<Value> out(s.checked.size());
    sqlite3_stmt* q = lite.stmt("SELECT " + join(s.checked, ", ") + " FROM Tickets WHERE TicketID = ?");
    if (!q)
        return out;
    sqlite3_bind_int64(q, 1, s.ticket);
    if (sqlite3_step(q) == SQLITE_ROW) {
        for (size_t i = 0; i < out.size(); ++i) {
            switch (sqlite3_column_type(q, int(i))) {
            case SQLITE_NULL:
                break;
            case SQLITE_INTEGER:
                out[i] = intValue(sqlite3_column_int64(q, int(i)));
                break;
            default:
                out[i] = Value{Value::Text, 0, reinterpret_cast<const char*>(sqlite3_column_text(q, int(i))),
                               true};
            }
        }
    }
    sqlite3_reset(q);
    return out;
}

// ---- MariaDB through its C client: the program's statements and its keyed block ----

struct Maria
{
    MYSQL* db = nullptr;
    std::map<std::string, MYSQL_STMT*> statements;
    std::string error;
    MYSQL_STMT* stmt(const std::string& sql)
    {
        MYSQL_STMT*& s = statements[sql];
        if (!s) {
            s = mysql_stmt_init(db);
            if (s && mysql_stmt_prepare(s, sql.c_str(), sql.size()) != 0) {
                error = sql + ": " + mysql_stmt_error(s);
                mysql_stmt_close(s);
                s = nullptr;
            }
        }
        return s;
    }
    // Runs a statement with its values; 0 or the server's error number.
    int run(MYSQL_STMT* s, const std::vector<const Value*>& values)
    {
        if (!s)
            return -1;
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
        if ((!b.empty() && mysql_stmt_bind_param(s, b.data()) != 0) || mysql_stmt_execute(s) != 0) {
            error = mysql_stmt_error(s);
            return int(mysql_stmt_errno(s));
        }
        return 0;
    }
    // A text query of one or more statements, every result read; 0 or the server's error number. The
    // last result's first row, when there is one, goes to row.
    int query(const std::string& sql, std::vector<long long>* row = nullptr)
    {
        if (mysql_real_query(db, sql.data(), sql.size()) != 0) {
            error = mysql_error(db);
            return int(mysql_errno(db));
        }
        for (;;) {
            if (MYSQL_RES* res = mysql_store_result(db)) {
                if (row) {
                    const unsigned n = mysql_num_fields(res);
                    if (MYSQL_ROW r = mysql_fetch_row(res)) {
                        row->clear();
                        for (unsigned i = 0; i < n; ++i)
                            row->push_back(r[i] ? std::atoll(r[i]) : 0);
                    }
                }
                mysql_free_result(res);
            }
            const int next = mysql_next_result(db);
            if (next < 0)
                return 0;
            if (next > 0) {
                error = mysql_error(db);
                return int(mysql_errno(db));
            }
        }
    }
    ~Maria()
    {
        for (auto& [sql, s] : statements)
            if (s)
                mysql_stmt_close(s);
        mysql_close(db);
    }
};

// The keyed block the program sends for an incident save: the history key drawn first under the lock
// that orders the drawers, the incident key after it, the rows, the write's mark and the commit, all run
// by the server in one go.
std::string keyedBlock(const Save& s)
{
    const std::string logKey = "IFNULL(@mv_largest0 + 1, 1)";
    const std::string ticketKey = "IFNULL(@mv_largest1 + 1, 1)";
    std::string b = "BEGIN NOT ATOMIC\n"
                    "SELECT MIN(`LogNumber`), MAX(`LogNumber`) INTO @mv_low, @mv_largest0 FROM `HistoryLog` "
                    "FOR UPDATE;\n";
    int value = 0;
    const auto values = [&](size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i)
            out += ", @mv_value" + std::to_string(value++);
        return out;
    };
    std::string keys = logKey;
    if (s.isNew) {
        b += "SELECT MAX(`TicketID`) INTO @mv_largest1 FROM `Tickets`;\n";
        b += "INSERT INTO Tickets (TicketID, CreatedBy, OpenDate, " + join(s.columns, ", ") + ") VALUES ((" +
             ticketKey + " + 0)" + values(s.columns.size() + 2) + ");\n";
        b += "INSERT INTO HistoryLog (LogNumber, ID, `Date`, Notes, Who) VALUES ((" + logKey + " + 0), (" +
             ticketKey + " + 0)" + values(3) + ");\n";
        keys += ", " + ticketKey;
    } else {
        std::string rest = values(4);
        b += "INSERT INTO HistoryLog (LogNumber, ID, `Date`, Notes, Who) VALUES ((" + logKey + " + 0)" +
             rest + ");\n";
    }
    b += "INSERT INTO WriteMarks (Mark, MarkedAt, WriteKeys) VALUES (@mv_mark, NOW(), CONCAT_WS(',', " +
         keys + "));\n";
    b += "COMMIT;\nSELECT " + keys + ";\nEND";
    return b;
}

// The values the block reads, set by one bound statement: the mark, then each row's values but its keys.
std::string valuesSql(size_t count)
{
    std::string sql = "SET @mv_mark = ?";
    for (size_t i = 0; i < count; ++i)
        sql += ", @mv_value" + std::to_string(i) + " = ?";
    return sql;
}

int mariaRefusal(int err)
{
    return err == 1205 ? ErrNo::RecordLocked : err;
}

// 0 stored; a server error number (1213, 1062 run again; 1205 refused as locked); -1 with m.error set
// when the floor itself failed.
int mariaSave(Maria& m, const Save& s, const std::vector<Value>& originals, qint64& id)
{
    const Value mark{Value::Text, 0, WriteMark::freshMark().toStdString(), true};
    const Value ticket = intValue(s.ticket);
    std::vector<const Value*> set{&mark};
    if (s.isNew) {
        set.push_back(&s.user);
        set.push_back(&s.openDate);
        for (const Value& v : s.values)
            set.push_back(&v);
    } else {
        set.push_back(&ticket);
    }
    set.push_back(&s.historyDate);
    set.push_back(&s.note);
    set.push_back(&s.who);
    // The values are set before the transaction begins: they lock nothing.
    if (const int err = m.run(m.stmt(valuesSql(set.size() - 1)), set))
        return err;
    const auto fail = [&](int err) {
        m.query("ROLLBACK");
        return err;
    };
    std::vector<long long> keys;
    if (s.isNew) {
        if (const int err = m.query("START TRANSACTION;\n" + keyedBlock(s), &keys))
            return fail(err);
        id = keys.size() >= 2 ? keys[1] : 0;
        return 0;
    }
    if (const int err = m.query("START TRANSACTION"))
        return err;
    std::vector<const Value*> binds;
    for (const Value& v : s.values)
        binds.push_back(&v);
    binds.push_back(&ticket);
    for (const Value& v : originals)
        if (v.kind != Value::Null)
            binds.push_back(&v);
    MYSQL_STMT* u = m.stmt(updateSql(s, originals, true));
    if (const int err = m.run(u, binds))
        return fail(err);
    if (mysql_stmt_affected_rows(u) == 0)
        return fail(ErrNo::ChangedByAnotherUser);
    if (const int err = m.query(keyedBlock(s), &keys))
        return fail(err);
    id = s.ticket;
    return 0;
}

// As the program's write does: a deadlock runs the transaction again, a duplicate key draws again, each
// after a short wait of its own; both within the same save.
Outcome mariaSaveRetried(Maria& m, const Save& s, const std::vector<Value>& originals, qint64& id)
{
    for (int attempt = 1;; ++attempt) {
        const int err = mariaSave(m, s, originals, id);
        if (err == 0)
            return {};
        if ((err == 1213 || err == 1062) && attempt < 5) {
            QThread::msleep(1 + QRandomGenerator::global()->bounded(5 * attempt));
            continue;
        }
        if (err == 1205 || err == 1213 || err == ErrNo::ChangedByAnotherUser)
            return Outcome{mariaRefusal(err), {}};
        return Outcome::failed(m.error.empty() ? "error " + std::to_string(err) : m.error);
    }
}

bool isText(enum_field_types type)
{
    switch (type) {
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
        return true;
    default:
        return false;
    }
}

bool isNumber(enum_field_types type)
{
    switch (type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
        return true;
    default:
        return false;
    }
}

// The row as the copy showed it, each value of its column's kind.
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
    const MYSQL_FIELD* fields = mysql_fetch_fields(res);
    if (MYSQL_ROW row = mysql_fetch_row(res)) {
        for (size_t i = 0; i < out.size(); ++i) {
            if (!row[i])
                continue;
            if (isNumber(fields[i].type))
                out[i] = intValue(std::atoll(row[i]));
            else
                out[i] = Value{Value::Text, 0, row[i], isText(fields[i].type)};
        }
    }
    mysql_free_result(res);
    return out;
}

} // namespace

int ContentionFloor::runCopy(bool server, const QString& target, bool rollbackJournal, int saves, int copy,
                             int seeded, FILE* out, const std::function<void()>& ready)
{
    Sqlite lite;
    TicketLock order;
    Maria maria;
    if (server) {
        const auto m = TestFixture::mariadb();
        maria.db = mysql_init(nullptr);
        // The program's link: its time-outs, character set and found-rows; its session: read committed
        // and the same lock wait.
        const unsigned wait = unsigned(ConnectionAdapter::serverWaitSeconds());
        const unsigned connectWait = std::min(30u, wait);
        mysql_options(maria.db, MYSQL_OPT_CONNECT_TIMEOUT, &connectWait);
        mysql_options(maria.db, MYSQL_OPT_READ_TIMEOUT, &wait);
        mysql_options(maria.db, MYSQL_OPT_WRITE_TIMEOUT, &wait);
        mysql_options(maria.db, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        if (!m ||
            !mysql_real_connect(maria.db, m->host.toUtf8().constData(), m->user.toUtf8().constData(),
                                m->password.toUtf8().constData(), target.toUtf8().constData(),
                                unsigned(m->port), nullptr, CLIENT_FOUND_ROWS | CLIENT_MULTI_STATEMENTS)) {
            std::fprintf(stderr, "floor copy %d: %s\n", copy, mysql_error(maria.db));
            return 1;
        }
        if (maria.query("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED") != 0 ||
            maria.query("SET SESSION innodb_lock_wait_timeout = " +
                        std::to_string(ConnectionAdapter::lockWaitSeconds())) != 0) {
            std::fprintf(stderr, "floor copy %d: %s\n", copy, maria.error.c_str());
            return 1;
        }
    } else {
        const QByteArray file = target.toUtf8();
        if (sqlite3_open_v2(file.constData(), &lite.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "floor copy %d: cannot open %s\n", copy, file.constData());
            return 1;
        }
        // The program's settings: its busy wait, its journal (the write-ahead log of a local file, the
        // rollback journal once a copy on another machine shares it), SQLite's own synchronous, and its
        // order of the case-insensitive columns.
        sqlite3_busy_handler(lite.db, busyWait, nullptr);
        sqlite3_exec(lite.db, rollbackJournal ? "PRAGMA journal_mode=DELETE" : "PRAGMA journal_mode=WAL",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(lite.db, "PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr);
        if (sqlite3_create_collation_v2(lite.db, JetFunctions::TextCollation, SQLITE_UTF8, nullptr, textOrder,
                                        nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "floor copy %d: %s\n", copy, sqlite3_errmsg(lite.db));
            return 1;
        }
        order.fd = ::open((file + "-floor").constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (order.fd < 0) {
            std::fprintf(stderr, "floor copy %d: cannot open the order file: %s\n", copy,
                         std::strerror(errno));
            return 1;
        }
    }
    if (ready)
        ready();
    const long long began = CopyLineup::nowUs();
    const long long processor = ContentionFloor::processorUs();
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
            const Outcome o = server ? mariaSaveRetried(maria, s, originals, id)
                                     : sqliteSave(lite, order, s, originals, id);
            const long long us =
                std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - t).count();
            if (!o.error.empty()) {
                std::fflush(out);
                std::fprintf(stderr, "floor copy %d: save %d: %s\n", copy, n, o.error.c_str());
                return 1;
            }
            if (o.refused == 0) {
                std::fprintf(out, "%s %lld %lld\n", isNew ? "new" : "change", qint64(id), us);
                break;
            }
            std::fprintf(out, "refused %d %lld\n", o.refused, us);
        }
    }
    std::fprintf(out, "span %lld %lld\nprocessor %lld\n", began, CopyLineup::nowUs(),
                 ContentionFloor::processorUs() - processor);
    std::fflush(out);
    return 0;
}
