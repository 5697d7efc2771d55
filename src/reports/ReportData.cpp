#include "reports/ReportData.h"

#include "common/AppError.h"
#include "common/CommonRoutines.h"
#include "data/DbConnection.h"
#include "data/JetFunctions.h"
#include "data/ServerRowStream.h"
#include "data/SqlTranslator.h"
#include "data/modDatabase.h"
#include "reports/ReportScratchFile.h"
#include "reports/ReportSortFiles.h"
#include "reports/SpilledRow.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sqlite3.h>
#include <sys/socket.h>
#include <thread>

namespace {

// A report's sort on SQLite: the connection keeps its scratch tables in memory, which for the rows of a
// large report would hold them all; while the rows are read, a sort larger than the page cache goes to
// temporary files instead, and the cache is made large enough that an ordinary report's sort stays in it.
// A layout reads a few rows per printed row (an incident's details, its history): the pragmas are kept
// prepared on the connection, and a value already in place is not set again.
class SqliteSortScope
{
public:
    // Who holds the settings: a run, for every read on the connection while it goes on (the scratch
    // tables go to files; the page cache stays the connection's own, so that count lists and lookups do
    // not fill a sort's worth of it), a read (outside a run: both settings), or the run's own rows (the
    // page cache made large enough for their sort, in a run too).
    enum class Use { Run, Read, RunRows };

    SqliteSortScope(DbConnection& connection, Use use) : m_connection(connection)
    {
        if (connection.engine() != DbEngine::SQLite)
            return;
        bool outer = false;
        {
            // A scope already holding the connection's settings (a run's) leaves them to it.
            const std::lock_guard lock(s_mutex);
            outer = s_held[&connection]++ == 0;
        }
        const bool sortCache = outer ? use != Use::Run : use == Use::RunRows;
        try {
            if (outer) {
                m_tempStore = pragma("temp_store");
                set("temp_store", m_tempStore, 1);
            }
            if (sortCache) {
                m_cacheSize = pragma("cache_size");
                set("cache_size", m_cacheSize, -ReportRowReader::sortMemoryKiB());
            }
        } catch (const AppError&) {
            // Not made, so never unmade: the connection is not left counted as held.
            leave();
            throw;
        }
    }
    ~SqliteSortScope()
    {
        if (m_connection.engine() != DbEngine::SQLite)
            return;
        leave();
        // Closing goes on whatever the engine says (the read is over either way).
        try {
            if (m_tempStore.isValid())
                set("temp_store", 1, m_tempStore.toInt());
            if (m_cacheSize.isValid())
                set("cache_size", -ReportRowReader::sortMemoryKiB(), m_cacheSize.toInt());
        } catch (const AppError&) {
        }
    }
    SqliteSortScope(const SqliteSortScope&) = delete;
    SqliteSortScope& operator=(const SqliteSortScope&) = delete;

private:
    void leave()
    {
        const std::lock_guard lock(s_mutex);
        if (--s_held[&m_connection] == 0)
            s_held.remove(&m_connection);
    }
    QVariant pragma(const char* name)
    {
        const std::shared_ptr<QSqlQuery> q = m_connection.statement(QString("PRAGMA %1").arg(name));
        QVariant v;
        if (q->exec() && q->next())
            v = q->value(0);
        q->finish();
        return v;
    }
    void set(const char* name, const QVariant& now, int value)
    {
        if (now.isValid() && now.toInt() == value)
            return;
        const std::shared_ptr<QSqlQuery> q =
            m_connection.statement(QString("PRAGMA %1=%2").arg(name).arg(value));
        q->exec();
        q->finish();
    }

    DbConnection& m_connection;
    QVariant m_tempStore;
    QVariant m_cacheSize;
    // Scopes open on each connection (readers in worker threads hold connections of their own).
    static inline std::mutex s_mutex;
    static inline QHash<const DbConnection*, int> s_held;
};

} // namespace

struct ReportRowReader::Cursor
{
    Cursor(DbConnection& c, bool runRows)
        : connection(c), sort(c, runRows ? SqliteSortScope::Use::RunRows : SqliteSortScope::Use::Read)
    {
    }
    DbConnection& connection;
    SqliteSortScope sort;
    // Kept prepared on the connection: a layout that reads an incident's rows at every printed row
    // prepares each query once.
    std::shared_ptr<QSqlQuery> statement;
    // A server's rows on a link of their own, read as they come instead.
    std::unique_ptr<ServerRowStream> stream;
    int n = 0;
    // Joined rows repeat the values of their incident; a stored date read once stands for the same text
    // in the rows below it (reading a date asks the system for its time zone every time).
    QVector<QVariant> storedAbove;
    QVector<QVariant> readAbove;
    // Columns the database declares as text: what they hold prints as stored, a text that reads like a
    // date included.
    QVector<bool> text;
};

namespace {
DbConnection& mainDatabase()
{
    if (!gcnDatabase)
        throw AppError(ErrNo::ObjectClosed, "The main database is not open");
    return *gcnDatabase;
}

// The source of a failure of the temporary folder, which names it itself.
const QString TemporaryFolder = QStringLiteral("TemporaryFolder");

enum class Checked { Sound, Damaged, Unknown };

// A quick check of the connection's database, bounded in time (and stopped by Cancel's interrupt).
Checked checkDatabase(DbConnection& connection)
{
    sqlite3* handle = JetFunctions::sqliteHandle(connection.database());
    if (!handle)
        return Checked::Unknown;
    QDeadlineTimer deadline(ReportRowReader::databaseCheckMs());
    sqlite3_progress_handler(
        handle, 1000, [](void* d) { return static_cast<QDeadlineTimer*>(d)->hasExpired() ? 1 : 0; },
        &deadline);
    const auto done = qScopeGuard([handle] { sqlite3_progress_handler(handle, 0, nullptr, nullptr); });
    QSqlQuery q(connection.database());
    if (!q.exec(QStringLiteral("PRAGMA quick_check(1)")) || !q.next())
        return Checked::Unknown;
    return q.value(0).toString() == QLatin1String("ok") ? Checked::Sound : Checked::Damaged;
}

// SQLite sorts a large report in the temporary folder: a full disk there is the folder's, not the
// database's, and is said as the other scratch files' is. A read of its sort file that fails comes back as
// a disk error, or as damage (a read that failed with EIO, or read back wrong): the database is checked
// before the folder is named, since a damaged database gives the same error. A check that did not finish
// proves nothing: what is known (the folder, the system's reason) is said first.
AppError placed(const AppError& e, DbConnection& connection)
{
    if (connection.engine() != DbEngine::SQLite)
        return e;
    const QString folder = QDir::toNativeSeparators(ReportScratchFile::folder());
    if (e.text.contains(QLatin1String("disk is full"), Qt::CaseInsensitive)) {
        // The engine says "full" only when the system found no room (a write cut short or refused).
        const int osError = ReportSortFiles::lastError();
        return AppError(ErrNo::Generic,
                        "The report's rows could not be sorted in the temporary folder " + folder + ": " +
                            QString::fromLocal8Bit(std::strerror(osError != 0 ? osError : ENOSPC)) +
                            ".\nA large report needs room there for its rows and pages (see the README).",
                        TemporaryFolder);
    }
    const bool damaged = e.number == ErrNo::CannotOpenDatabase;
    if (!damaged && !e.text.contains(QLatin1String("disk I/O error"), Qt::CaseInsensitive))
        return e;
    // The scratch files' own failure first: SQLite keeps none when it tells it as damage.
    int osError = ReportSortFiles::lastError();
    if (osError == 0 && !damaged)
        if (sqlite3* handle = JetFunctions::sqliteHandle(connection.database()))
            osError = sqlite3_system_errno(handle);
    const Checked checked = checkDatabase(connection);
    if (checked == Checked::Damaged)
        return e;
    const QString reason = osError != 0 ? QString::fromLocal8Bit(std::strerror(osError))
                           : damaged    ? QStringLiteral("its sort file could not be read back")
                                        : QStringLiteral("its sort file could not be read or written");
    const QString told =
        "The report's rows could not be sorted in the temporary folder " + folder + ": " + reason + ".\n";
    if (checked == Checked::Unknown)
        return AppError(ErrNo::Generic,
                        told +
                            "The database could not be checked in time, so a fault of its own is not "
                            "ruled out (the engine said: " +
                            e.text + ").",
                        TemporaryFolder);
    return AppError(ErrNo::Generic,
                    told + "The database checked sound; the folder's disk may be failing (see the README).",
                    TemporaryFolder);
}
} // namespace

namespace {
// The columns that hold text: on SQLite those declared so (a text type, as the engine reads a declared type),
// and on every engine the columns the query computes as text (joins of texts, text functions), which no
// engine types for us. Any other expression's column is read as before.
QVector<bool> textColumns(QSqlQuery& query, int n, const QString& jetSql)
{
    QVector<bool> text(n, false);
    const QSqlRecord record = query.record();
    const QStringList computed = SqlTranslator::textOutputs(jetSql);
    const auto computedText = [&](int i) {
        const QString name = record.fieldName(i);
        if (!computed.contains(name, Qt::CaseInsensitive))
            return false;
        // A name the query gives twice (a table's * holds one too) is not known to be this column.
        int same = 0;
        for (int k = 0; k < n; ++k)
            same += record.fieldName(k).compare(name, Qt::CaseInsensitive) == 0;
        return same == 1;
    };
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    sqlite3_stmt* statement = handle.isValid() && qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0
                                  ? *static_cast<sqlite3_stmt* const*>(handle.constData())
                                  : nullptr;
    for (int i = 0; i < n; ++i) {
        if (statement && i < sqlite3_column_count(statement)) {
            const char* type = sqlite3_column_decltype(statement, i);
            if (type) {
                const QByteArray declared = QByteArray(type).toUpper();
                text[i] = declared.contains("CHAR") || declared.contains("CLOB") ||
                          declared.contains("TEXT") || declared.contains("MEMO");
                continue;
            }
        }
        text[i] = computedText(i);
    }
    return text;
}
} // namespace

struct ReportRowReader::RunScope::Held
{
    explicit Held(DbConnectionPtr c) : connection(std::move(c)), sort(*connection, SqliteSortScope::Use::Run)
    {
    }
    DbConnectionPtr connection;
    SqliteSortScope sort;
};

ReportRowReader::RunScope::RunScope()
{
    // Without it each read sets and resets them itself: the run goes on as before.
    try {
        if (gcnDatabase && gcnDatabase->isOpen())
            m_held = std::make_unique<Held>(gcnDatabase);
    } catch (const AppError&) {
    }
}

ReportRowReader::RunScope::~RunScope() = default;

ReportRowReader::ReportRowReader(const QString& sql, const QVariantList& values, bool runRows)
    : ReportRowReader(mainDatabase(), sql, values, runRows)
{
}

ReportRowReader::ReportRowReader(DbConnection& connection, const QString& sql, const QVariantList& values,
                                 bool runRows)
{
    ReportSortFiles::forget();
    m_cursor = std::make_unique<Cursor>(connection, runRows);
    if (connection.isLongRead() && connection.engine() == DbEngine::MySQL) {
        // Run once, however long the server works on it (a lost link is told, never run again), and
        // read as the rows come: the driver would hold them all.
        connection.ensureLink();
        m_cursor->stream = std::make_unique<ServerRowStream>(connection, connection.translate(sql), values);
        m_columns = m_cursor->stream->columns();
        m_cursor->n = int(m_columns.size());
        m_cursor->storedAbove.resize(m_cursor->n);
        m_cursor->readAbove.resize(m_cursor->n);
        m_cursor->text = QVector<bool>(m_cursor->n, false);
        return;
    }
    // Read once, forward only: the rows are only printed, never written back.
    try {
        connection.linked(true, [&] {
            m_cursor->statement = connection.statement(connection.translate(sql));
            connection.run(*m_cursor->statement, values, QStringLiteral("DbConnection.Query"));
        });
    } catch (const AppError& e) {
        throw placed(e, connection);
    }
    const QSqlRecord record = m_cursor->statement->record();
    m_cursor->n = int(record.count());
    for (int i = 0; i < m_cursor->n; ++i)
        m_columns << record.fieldName(i);
    m_cursor->storedAbove.resize(m_cursor->n);
    m_cursor->readAbove.resize(m_cursor->n);
    m_cursor->text = textColumns(*m_cursor->statement, m_cursor->n, sql);
}

ReportRowReader::~ReportRowReader()
{
    if (m_cursor && m_cursor->statement)
        m_cursor->statement->finish();
}

bool ReportRowReader::next(QVariantList& row)
{
    Cursor& c = *m_cursor;
    if (c.stream) {
        if (!c.stream->next())
            return false;
    } else if (!c.statement->next()) {
        if (c.statement->lastError().isValid())
            throw placed(c.connection.errorOf(c.statement->lastError(), QStringLiteral("Report")),
                         c.connection);
        return false;
    }
    row.clear();
    row.reserve(c.n);
    for (int i = 0; i < c.n; ++i) {
        QVariant stored = c.stream ? c.stream->value(i) : c.statement->value(i);
        if (c.text[i]) {
            row << (stored.isNull() ? QVariant() : std::move(stored));
            continue;
        }
        if (stored.typeId() == QMetaType::QString && c.readAbove[i].typeId() == QMetaType::QDateTime &&
            stored == c.storedAbove[i]) {
            row << c.readAbove[i];
            continue;
        }
        QVariant value = c.connection.fromEngine(stored);
        if (value.typeId() == QMetaType::QDateTime) {
            c.storedAbove[i] = std::move(stored);
            c.readAbove[i] = value;
        }
        row << std::move(value);
    }
    return true;
}

namespace {

// What a row held in memory costs, roughly.
qsizetype rowBytes(const QVariantList& row)
{
    qsizetype bytes = 64 + row.size() * qsizetype(sizeof(QVariant));
    for (const QVariant& v : row)
        if (v.typeId() == QMetaType::QString)
            bytes += 32 + 2 * v.toString().size();
    return bytes;
}

} // namespace

// The rows of one read, from the reader (a worker thread, or this thread) to fetch(). The first rows are
// handed over in memory up to the budget, the rest through a temporary file the reader writes and fetch()
// reads through a handle of its own, a batch at a time once the batch is flushed. The reader never waits
// for the pages: the query ends as soon as its rows are read, however long the report takes to draw.
struct ReportDataControl::Feed
{
    std::mutex mutex;
    std::condition_variable wake;
    // Shared, under the mutex.
    bool columnsReady = false;
    QStringList columns;
    std::deque<QVariantList> incoming; // rows in memory not yet taken
    int rows = 0;                      // rows read so far, in memory and in the file
    int spilled = 0;                   // rows in the file, written
    bool done = false;
    bool noConnection = false;
    bool connecting = true; // the worker's own connection is not open yet
    std::optional<AppError> error;
    sqlite3* handle = nullptr; // while the worker's connection is open
    qlonglong serverId = 0;    // the worker's session on a MariaDB server
    int serverSocket = -1;     // and its link
    std::atomic<bool> stop{false};
    // The reader's own: rows written to the file a batch at a time.
    std::unique_ptr<ReportScratchFile> spillFile;
    QByteArray batch;
    QVariantList spilledAbove; // the last row written to the file
    qsizetype held = 0;
    int unflushed = 0;
    // The file's batches in order, written and not taken yet: their bytes and rows (shared).
    std::deque<std::pair<qsizetype, int>> batches;
    // fetch()'s own.
    QFile in;
    QByteArray inBatch;
    QVariantList takenAbove; // the last row taken from the file
    int taken = 0;           // rows taken from the file
    std::thread worker;
    QElapsedTimer quiet; // since the server was last asked about the read, or a row came

    // While no row comes, whether the server still runs the read's statement is asked over the main
    // link now and then. A server that does not answer in the main link's wait, or that no longer holds
    // the read's session, ends the read: its link is shut, and the read fails as lost. A statement still
    // at work is waited for, however long it takes.
    void watch()
    {
        if (!quiet.isValid() || quiet.elapsed() < ReportDataControl::WatchMs) {
            if (!quiet.isValid())
                quiet.start();
            return;
        }
        qlonglong id = 0;
        {
            const std::lock_guard lock(mutex);
            id = done ? 0 : serverId;
        }
        bool gone = false;
        if (id > 0 && gcnDatabase && gcnDatabase->engine() == DbEngine::MySQL) {
            try {
                gone = gcnDatabase
                           ->scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ?", {id})
                           .toLongLong() == 0;
            } catch (const AppError& e) {
                // Only a server that cannot be reached ends the read; any other answer is no news of it.
                gone = e.number == ErrNo::ConnectionLost || e.number == ErrNo::CannotOpenDatabase;
                WriteLog("Report query: the server was asked whether the report's query runs: " + e.text);
            }
        }
        quiet.restart();
        if (gone)
            cut();
    }

    // The read's link shut: its read ends at once, as lost.
    void cut()
    {
        const std::lock_guard lock(mutex);
        if (serverSocket >= 0)
            ::shutdown(serverSocket, SHUT_RDWR);
    }

    // Reads every row of reader, or until stopped or progress (called now and then with the rows read)
    // returns false; throws AppError when a read or the file fails.
    bool readAll(ReportRowReader& reader, qsizetype budget,
                 const std::function<bool(int rows)>& progress = {})
    {
        {
            const std::lock_guard lock(mutex);
            columns = reader.columns();
            columnsReady = true;
        }
        wake.notify_all();
        QVariantList row;
        for (int n = 1; !stop && reader.next(row); ++n) {
            if (progress && n % 4096 == 0 && !progress(n))
                return false;
            take(row, budget);
        }
        if (!stop)
            flush();
        return !stop;
    }

    void take(QVariantList& row, qsizetype budget)
    {
        if (!spillFile && held < budget) {
            held += rowBytes(row);
            {
                const std::lock_guard lock(mutex);
                incoming.push_back(std::move(row));
                ++rows;
            }
            wake.notify_all();
            return;
        }
        if (!spillFile) {
            // Both handles open before the first row goes in, and the file has no name.
            spillFile = std::make_unique<ReportScratchFile>();
            if (!spillFile->open() || !spillFile->openReader(in))
                throw spillError(spillFile->failure());
        }
        SpilledRow::write(batch, row, spilledAbove);
        spilledAbove = row;
        if (++unflushed >= 256)
            flush();
    }

    void flush()
    {
        if (!spillFile || unflushed == 0)
            return;
        if (!spillFile->append(batch))
            throw spillError(spillFile->failure());
        const qsizetype bytes = batch.size();
        batch.resize(0); // its room is kept for the next batch: freeing it gave the heap's top back each time
        {
            const std::lock_guard lock(mutex);
            batches.emplace_back(bytes, unflushed);
            spilled += unflushed;
            rows += unflushed;
        }
        unflushed = 0;
        wake.notify_all();
    }

    static AppError spillError(const QString& why)
    {
        return AppError(ErrNo::Generic,
                        "The report's rows could not be spooled in the temporary folder " +
                            QDir::toNativeSeparators(ReportScratchFile::folder()) + ": " + why +
                            ".\nA large report needs room there for its rows and pages "
                            "(see the README).",
                        TemporaryFolder);
    }

    void finished()
    {
        {
            const std::lock_guard lock(mutex);
            handle = nullptr; // nothing interrupts the connection once it closes
            serverId = 0;
            serverSocket = -1;
            done = true;
        }
        wake.notify_all();
    }
};

ReportDataControl::ReportDataControl() = default;

ReportDataControl::~ReportDataControl()
{
    stop();
}

void ReportDataControl::stop()
{
    if (!m_feed || !m_feed->worker.joinable())
        return;
    Feed& f = *m_feed;
    {
        // Cancel stops the query where it is, its sort included; asked again while the worker goes on, for
        // a query that had not started yet when first asked. The server is told over the main link; when
        // it cannot be told, the read's link is shut so that the worker ends at once.
        std::unique_lock lock(f.mutex);
        f.stop = true;
        while (!f.done) {
            if (f.connecting) {
                // Nothing interrupts a connect: the worker ends on its own once it is through, with the
                // feed it shares, and starts no query.
                f.worker.detach();
                return;
            }
            if (f.handle)
                sqlite3_interrupt(f.handle);
            if (const qlonglong id = f.serverId; id > 0) {
                lock.unlock();
                bool told = false;
                if (gcnDatabase && gcnDatabase->engine() == DbEngine::MySQL && gcnDatabase->isOpen()) {
                    QSqlQuery kill(gcnDatabase->database());
                    told = kill.exec(QString("KILL QUERY %1").arg(id));
                }
                if (!told)
                    f.cut();
                lock.lock();
                if (f.done)
                    break;
            }
            f.wake.wait_for(lock, std::chrono::milliseconds(250));
        }
    }
    f.worker.join();
}

void ReportDataControl::clearRows()
{
    stop();
    m_feed.reset();
    m_window.clear();
    m_first = 0;
    m_count = 0;
    m_progress = nullptr;
}

void ReportDataControl::letGo()
{
    if (m_hasGiven)
        return;
    stop();
    m_feed.reset();
    m_window.clear();
    m_first = m_count;
    m_progress = nullptr;
}

void ReportDataControl::setRows(ReportData data)
{
    clearRows();
    m_columns = std::move(data.columns);
    m_given = std::move(data.rows);
    m_count = int(m_given.size());
    m_hasGiven = true;
    m_open = true;
    m_failed = false;
    m_failure.clear();
}

void ReportDataControl::reload()
{
    read({});
}

void ReportDataControl::fail(const AppError& e)
{
    // The temporary folder's failures say so themselves; the query's carry its error number.
    m_failure = e.source == TemporaryFolder
                    ? e.text
                    : QString("Report query failed (%1): %2").arg(e.number).arg(e.text);
    WriteLog(m_failure);
    clearRows();
    m_failed = true;
}

bool ReportDataControl::read(const std::function<bool(int rows)>& progress, bool runRows)
{
    m_failed = false;
    m_failure.clear();
    m_open = true;
    if (m_hasGiven)
        return true; // given rows are all held and read again from their start
    clearRows();
    m_columns.clear();
    if (sql.trimmed().isEmpty())
        return true;
    if (progress && !connectionString.isEmpty())
        if (const std::optional<bool> read = readApart(progress))
            return *read;
    m_feed = std::make_shared<Feed>();
    try {
        ReportRowReader reader(sql, values, runRows);
        // Read here, all of them before the first is printed.
        if (!m_feed->readAll(reader, s_heldBytes, progress)) {
            clearRows();
            return false;
        }
        m_feed->finished();
        m_columns = m_feed->columns;
    } catch (const AppError& e) {
        fail(e);
    }
    return true;
}

std::optional<bool> ReportDataControl::readApart(const std::function<bool(int rows)>& progress)
{
    m_feed = std::make_shared<Feed>();
    Feed& f = *m_feed;
    std::shared_ptr<Feed> shared = m_feed;
    const QString connect = connectionString;
    const QString query = sql;
    const QVariantList binds = values;
    const qsizetype budget = s_heldBytes;
    // The read's own connection tells why its sort files failed.
    ReportSortFiles::watch();
    s_apart.fetch_add(1);
    f.worker = std::thread([shared, connect, query, binds, budget]() mutable {
        Feed& f = *shared;
        // Counted out only once its feed is let go as well.
        const auto ended = qScopeGuard([&shared] {
            shared.reset();
            s_apart.fetch_sub(1);
        });
        std::shared_ptr<DbConnection> connection;
        try {
            connection = DbConnection::openForLongRead(connect);
            const qlonglong id = ServerRowStream::sessionOf(*connection);
            const std::lock_guard lock(f.mutex);
            f.connecting = false;
            if (f.stop) {
                // Stopped while connecting: no query is started.
                connection.reset();
                f.done = true;
                f.wake.notify_all();
                return;
            }
            f.handle = JetFunctions::sqliteHandle(connection->database());
            f.serverId = id;
            f.serverSocket = id > 0 ? ServerRowStream::socketOf(*connection) : -1;
        } catch (const AppError&) {
            connection.reset();
            {
                const std::lock_guard lock(f.mutex);
                f.noConnection = true;
                f.connecting = false;
            }
            f.finished();
            return;
        }
        try {
            ReportRowReader reader(*connection, query, binds);
            f.readAll(reader, budget);
        } catch (const AppError& e) {
            const std::lock_guard lock(f.mutex);
            f.error = e;
        }
        {
            // Nothing interrupts the connection once it closes.
            const std::lock_guard lock(f.mutex);
            f.handle = nullptr;
            f.serverId = 0;
            f.serverSocket = -1;
        }
        connection.reset();
        f.finished();
    });
    // The query runs (a sort of every row comes before the first) with progress from the start; the run
    // goes on once the first rows are in, and fetch() takes the rest as they come.
    {
        std::unique_lock lock(f.mutex);
        while (!f.done && !(f.columnsReady && f.rows > 0)) {
            f.wake.wait_for(lock, std::chrono::milliseconds(40));
            if (f.done || (f.columnsReady && f.rows > 0))
                break;
            lock.unlock();
            f.watch();
            const bool goOn = progress(0);
            lock.lock();
            if (!goOn && !f.done) {
                lock.unlock();
                clearRows();
                return false;
            }
        }
    }
    if (f.noConnection) {
        f.worker.join();
        m_feed.reset();
        WriteLog("Report query: no connection of its own; read on the main connection");
        return std::nullopt;
    }
    if (f.done) {
        f.worker.join();
        if (f.error) {
            fail(*f.error);
            return true;
        }
    }
    m_columns = f.columns;
    m_progress = progress;
    return true;
}

bool ReportDataControl::pull()
{
    Feed& f = *m_feed;
    std::unique_lock lock(f.mutex);
    for (;;) {
        if (!f.incoming.empty()) {
            m_count += int(f.incoming.size());
            for (QVariantList& row : f.incoming)
                m_window.push_back(std::move(row));
            f.incoming.clear();
            return true;
        }
        if (!f.batches.empty()) {
            const auto [bytes, rows] = f.batches.front();
            f.batches.pop_front();
            lock.unlock();
            // A batch is read whole, then its rows are made from it.
            f.inBatch.resize(bytes);
            const bool read = f.in.read(f.inBatch.data(), bytes) == bytes;
            const char* p = f.inBatch.constData();
            const char* const end = p + bytes;
            for (int k = 0; k < rows; ++k) {
                QVariantList row;
                if (!read || !SpilledRow::read(p, end, row, f.takenAbove)) {
                    fail(Feed::spillError(read ? QStringLiteral("the rows read back are not whole")
                                               : f.in.errorString()));
                    return false;
                }
                f.takenAbove = row;
                m_window.push_back(std::move(row));
                ++m_count;
                ++f.taken;
            }
            return true;
        }
        if (f.done) {
            lock.unlock();
            m_progress = nullptr; // the run that gave it may be over before the rows are asked for again
            if (f.worker.joinable())
                f.worker.join();
            if (f.error && !m_failed)
                fail(*f.error);
            return false;
        }
        const int before = f.rows;
        f.wake.wait_for(lock, std::chrono::milliseconds(40));
        if (f.rows != before || f.done) {
            f.quiet.invalidate();
            continue;
        }
        lock.unlock();
        f.watch();
        if (!m_progress) {
            lock.lock();
            continue;
        }
        const bool goOn = m_progress(before);
        lock.lock();
        if (!goOn) {
            lock.unlock();
            m_stopped = true;
            clearRows();
            return false;
        }
    }
}

bool ReportDataControl::open(const std::function<bool(int rows)>& progress, bool runRows)
{
    m_stopped = false;
    return m_open || read(progress, runRows);
}

int ReportDataControl::column(const QString& name) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool ReportDataControl::fetch(int index)
{
    if (index < 0)
        return false;
    if (m_hasGiven)
        return index < int(m_given.size());
    while (index >= m_first + int(m_window.size()))
        if (!m_feed || !pull())
            return false;
    return index >= m_first;
}

const QVariantList* ReportDataControl::row(int index) const
{
    if (m_hasGiven)
        return index >= 0 && index < int(m_given.size()) ? &m_given[size_t(index)] : nullptr;
    if (index < m_first || index >= m_first + int(m_window.size()))
        return nullptr;
    return &m_window[size_t(index - m_first)];
}

void ReportDataControl::release(int index)
{
    while (!m_window.empty() && m_first < index) {
        m_window.pop_front();
        ++m_first;
    }
}

ReportData readReportRows(const QString& sql, const QVariantList& values)
{
    ReportData data;
    if (sql.trimmed().isEmpty())
        return data;
    ReportRowReader reader(sql, values);
    data.columns = reader.columns();
    QVariantList row;
    while (reader.next(row))
        data.rows.push_back(row);
    return data;
}
