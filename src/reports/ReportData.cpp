#include "reports/ReportData.h"

#include "common/AppError.h"
#include "common/CommonRoutines.h"
#include "data/DbConnection.h"
#include "data/JetFunctions.h"
#include "data/modDatabase.h"

#include <QDataStream>
#include <QDir>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryFile>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sqlite3.h>
#include <thread>

namespace {

// A report's sort on SQLite: the connection keeps its scratch tables in memory, which for the rows of a
// large report would hold them all; while the rows are read, a sort larger than the page cache goes to
// temporary files instead, and the cache is made large enough that an ordinary report's sort stays in it.
class SqliteSortScope
{
public:
    explicit SqliteSortScope(const QSqlDatabase& db)
    {
        m_db = db;
        if (m_db.driverName() != QLatin1String("QSQLITE"))
            return;
        m_tempStore = pragma("temp_store");
        m_cacheSize = pragma("cache_size");
        set("temp_store", 1);
        set("cache_size", -65536);
    }
    ~SqliteSortScope()
    {
        if (m_tempStore.isValid())
            set("temp_store", m_tempStore.toInt());
        if (m_cacheSize.isValid())
            set("cache_size", m_cacheSize.toInt());
    }

private:
    QVariant pragma(const char* name)
    {
        QSqlQuery q(m_db);
        QVariant v;
        if (q.exec(QString("PRAGMA %1").arg(name)) && q.next())
            v = q.value(0);
        q.finish();
        return v;
    }
    void set(const char* name, int value)
    {
        QSqlQuery q(m_db);
        q.exec(QString("PRAGMA %1=%2").arg(name).arg(value));
        q.finish();
    }

    QSqlDatabase m_db;
    QVariant m_tempStore;
    QVariant m_cacheSize;
};

} // namespace

struct ReportRowReader::Cursor
{
    explicit Cursor(DbConnection& c) : connection(c), sort(c.database()) {}
    DbConnection& connection;
    SqliteSortScope sort;
    QSqlQuery query;
    int n = 0;
    // Joined rows repeat the values of their incident; a stored date read once stands for the same text
    // in the rows below it (reading a date asks the system for its time zone every time).
    QVector<QVariant> storedAbove;
    QVector<QVariant> readAbove;
};

namespace {
DbConnection& mainDatabase()
{
    if (!gcnDatabase)
        throw AppError(ErrNo::ObjectClosed, "The main database is not open");
    return *gcnDatabase;
}
} // namespace

ReportRowReader::ReportRowReader(const QString& sql, const QVariantList& values)
    : ReportRowReader(mainDatabase(), sql, values)
{
}

ReportRowReader::ReportRowReader(DbConnection& connection, const QString& sql, const QVariantList& values)
{
    m_cursor = std::make_unique<Cursor>(connection);
    // Read once, forward only: the rows are only printed, never written back.
    m_cursor->query = connection.query(sql, values);
    const QSqlRecord record = m_cursor->query.record();
    m_cursor->n = int(record.count());
    for (int i = 0; i < m_cursor->n; ++i)
        m_columns << record.fieldName(i);
    m_cursor->storedAbove.resize(m_cursor->n);
    m_cursor->readAbove.resize(m_cursor->n);
}

ReportRowReader::~ReportRowReader()
{
    if (m_cursor)
        m_cursor->query.finish();
}

bool ReportRowReader::next(QVariantList& row)
{
    Cursor& c = *m_cursor;
    if (!c.query.next()) {
        if (c.query.lastError().isValid())
            throw c.connection.errorOf(c.query.lastError(), QStringLiteral("Report"));
        return false;
    }
    row.clear();
    row.reserve(c.n);
    for (int i = 0; i < c.n; ++i) {
        QVariant stored = c.query.value(i);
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

struct ReportDataControl::Spill
{
    QTemporaryFile file;
    QDataStream stream;
    int rows = 0; // rows in the file
    int read = 0; // rows read back
};

ReportDataControl::ReportDataControl() = default;
ReportDataControl::~ReportDataControl() = default;

void ReportDataControl::clearRows()
{
    m_window.clear();
    m_first = 0;
    m_count = 0;
    m_spill.reset();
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

void ReportDataControl::take(QVariantList& row, qsizetype& held)
{
    ++m_count;
    if (!m_spill && held < s_heldBytes) {
        held += rowBytes(row);
        m_window.push_back(std::move(row));
        return;
    }
    if (!m_spill) {
        m_spill = std::make_unique<Spill>();
        m_spill->file.setFileTemplate(QDir::tempPath() + "/marvolan-report-XXXXXX.rows");
        if (!m_spill->file.open())
            throw AppError(ErrNo::Generic, "The report's rows could not be spooled in the temporary folder " +
                                               QDir::toNativeSeparators(QDir::tempPath()) + ": " +
                                               m_spill->file.errorString());
        m_spill->stream.setDevice(&m_spill->file);
    }
    m_spill->stream << row;
    ++m_spill->rows;
}

namespace {

void finishSpill(QTemporaryFile& file, QDataStream& stream)
{
    if (stream.status() != QDataStream::Ok || !file.flush() || !file.seek(0))
        throw AppError(ErrNo::Generic, "The report's rows could not be spooled in the temporary folder " +
                                           QDir::toNativeSeparators(QDir::tempPath()) + ": " +
                                           file.errorString());
    stream.resetStatus();
}

} // namespace

bool ReportDataControl::read(const std::function<bool(int rows)>& progress)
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
    try {
        ReportRowReader reader(sql, values);
        m_columns = reader.columns();
        qsizetype held = 0;
        QVariantList row;
        while (reader.next(row)) {
            if (progress && (m_count + 1) % 4096 == 0 && !progress(m_count + 1)) {
                clearRows();
                return false;
            }
            take(row, held);
        }
        if (m_spill)
            finishSpill(m_spill->file, m_spill->stream);
    } catch (const AppError& e) {
        m_failure = QString("Report query failed (%1): %2").arg(e.number).arg(e.text);
        WriteLog(m_failure);
        clearRows();
        m_failed = true;
    }
    return true;
}

std::optional<bool> ReportDataControl::readApart(const std::function<bool(int rows)>& progress)
{
    // Shared with the worker: it writes the rows into this control, which this thread reads only once it
    // has joined the worker.
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable wake;
        bool done = false;
        bool noConnection = false;
        sqlite3* handle = nullptr; // while the worker's connection is open
        qlonglong serverId = 0;    // the worker's session on a MariaDB server
        std::atomic<bool> stop{false};
        std::atomic<int> rows{0};
        std::optional<AppError> error;
    } shared;
    const QString connect = connectionString;
    const QString query = sql;
    const QVariantList binds = values;
    QThread* const home = QThread::currentThread();
    std::thread worker([&] {
        std::shared_ptr<DbConnection> connection;
        try {
            connection = DbConnection::open(connect);
            qlonglong id = 0;
            if (connection->engine() == DbEngine::MySQL)
                id = connection->scalar("SELECT CONNECTION_ID()").toLongLong();
            const std::lock_guard lock(shared.mutex);
            shared.handle = JetFunctions::sqliteHandle(connection->database());
            shared.serverId = id;
        } catch (const AppError&) {
            connection.reset();
            const std::lock_guard lock(shared.mutex);
            shared.noConnection = true;
            shared.done = true;
            shared.wake.notify_all();
            return;
        }
        try {
            ReportRowReader reader(*connection, query, binds);
            m_columns = reader.columns();
            qsizetype held = 0;
            QVariantList row;
            while (!shared.stop && reader.next(row)) {
                take(row, held);
                shared.rows.store(m_count, std::memory_order_relaxed);
            }
            if (m_spill && !shared.stop)
                finishSpill(m_spill->file, m_spill->stream);
        } catch (const AppError& e) {
            shared.error = e;
        }
        {
            // Nothing interrupts the connection once it closes.
            const std::lock_guard lock(shared.mutex);
            shared.handle = nullptr;
            shared.serverId = 0;
        }
        connection.reset();
        if (m_spill)
            m_spill->file.moveToThread(home); // read and deleted by the control's own thread
        const std::lock_guard lock(shared.mutex);
        shared.done = true;
        shared.wake.notify_all();
    });
    {
        std::unique_lock lock(shared.mutex);
        while (!shared.done) {
            shared.wake.wait_for(lock, std::chrono::milliseconds(40));
            if (shared.done || shared.stop)
                continue;
            lock.unlock();
            const bool goOn = progress(shared.rows.load(std::memory_order_relaxed));
            lock.lock();
            if (!goOn && !shared.done) {
                // Cancel stops the query where it is, its sort included.
                shared.stop = true;
                if (shared.handle)
                    sqlite3_interrupt(shared.handle);
                if (shared.serverId > 0 && gcnDatabase) {
                    QSqlQuery kill(gcnDatabase->database());
                    kill.exec(QString("KILL QUERY %1").arg(shared.serverId));
                }
            }
        }
    }
    worker.join();
    if (shared.noConnection) {
        WriteLog("Report query: no connection of its own; read on the main connection");
        return std::nullopt;
    }
    if (shared.stop) {
        clearRows();
        return false;
    }
    if (shared.error) {
        m_failure = QString("Report query failed (%1): %2").arg(shared.error->number).arg(shared.error->text);
        WriteLog(m_failure);
        clearRows();
        m_failed = true;
    }
    return true;
}

bool ReportDataControl::open(const std::function<bool(int rows)>& progress)
{
    return m_open || read(progress);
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
    if (index < 0 || index >= m_count)
        return false;
    if (m_hasGiven)
        return true;
    while (index >= m_first + int(m_window.size())) {
        if (!m_spill || m_spill->read >= m_spill->rows)
            return false;
        QVariantList row;
        m_spill->stream >> row;
        ++m_spill->read;
        m_window.push_back(std::move(row));
    }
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
