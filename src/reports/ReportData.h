#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The rows a layout prints: column names and values, Null as an invalid QVariant.
struct ReportData
{
    QStringList columns;
    std::vector<QVariantList> rows;

    int column(const QString& name) const
    {
        for (int i = 0; i < columns.size(); ++i)
            if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
};

// A query's rows read forward one at a time, Null as an invalid QVariant.
class DbConnection;
struct AppError;

class ReportRowReader
{
public:
    // Runs the query over the main database, or over connection (used only in the thread that opened
    // it); throws AppError when it fails. runRows: the rows of a run's own layout, whose sort may take a
    // large page cache during the run (lookups and sub-reports leave the run's connection its own).
    ReportRowReader(const QString& sql, const QVariantList& values, bool runRows = false);
    ReportRowReader(DbConnection& connection, const QString& sql, const QVariantList& values,
                    bool runRows = false);
    ~ReportRowReader();
    ReportRowReader(const ReportRowReader&) = delete;
    ReportRowReader& operator=(const ReportRowReader&) = delete;

    const QStringList& columns() const { return m_columns; }
    // What SQLite's sort of a report's rows may hold in memory before it goes on in files in the temporary
    // folder (for readers made after the call).
    static constexpr int DefaultSortMemoryKiB = 65536;
    static int sortMemoryKiB() { return s_sortMemoryKiB; }
    static void setSortMemoryKiB(int kib) { s_sortMemoryKiB = kib; }
    // How long a read that failed may wait for the check that tells a damaged database from a failing
    // temporary folder.
    static constexpr int DefaultDatabaseCheckMs = 10000;
    static int databaseCheckMs() { return s_databaseCheckMs; }
    static void setDatabaseCheckMs(int ms) { s_databaseCheckMs = ms; }
    // Holds the settings of a report's sort on the main database for a whole run: readers made on it
    // meanwhile find them in place, so a layout's lookups at every printed row leave them alone.
    class RunScope
    {
    public:
        RunScope();
        ~RunScope();
        RunScope(const RunScope&) = delete;
        RunScope& operator=(const RunScope&) = delete;

    private:
        struct Held;
        std::unique_ptr<Held> m_held;
    };
    // The next row into row; false at the end. Throws AppError when the read fails on the way (the
    // engine's sort out of room, an interrupted query): a failed read is never taken for the last row.
    bool next(QVariantList& row);

private:
    struct Cursor;
    std::unique_ptr<Cursor> m_cursor;
    QStringList m_columns;
    static inline std::atomic<int> s_sortMemoryKiB{DefaultSortMemoryKiB};
    static inline std::atomic<int> s_databaseCheckMs{DefaultDatabaseCheckMs};
};

// A layout's data control (DataControl1): what the dispatcher hands it, and its rows. The query's rows are
// read at once and the query finished (an open read would block every other copy's writes); they are held
// in memory up to a budget and the rest go to a temporary file with no name, from which the engine reads
// them forward and lets them go once printed. A report of any length so holds only a budget's worth of rows.
// When the query runs on a connection of its own, the engine prints the first rows while the rest are still
// read.
class ReportDataControl
{
public:
    ReportDataControl();
    ~ReportDataControl();
    ReportDataControl(const ReportDataControl&) = delete;
    ReportDataControl& operator=(const ReportDataControl&) = delete;

    QString connectionString;
    QString sql; // Jet form, "?" for each value
    QVariantList values;
    QString userId, provider, dataSourceName, defaultDatabase, password;

    // Rows given directly (tests, benchmarks) instead of a query.
    void setRows(ReportData data);
    // Reads the query's rows again (a sub-report's reload); a query that fails leaves no rows, says why
    // in the log and is marked failed, so that the layout's report start tells it from an empty result.
    void reload();
    // Reads the rows unless they were given or read already, calling progress now and then with the rows
    // read so far; false when progress returned false (the rows are then dropped and the data not open).
    // With progress and a connection string, the query runs on a connection of its own in a worker
    // thread while this thread calls progress a few times a second from the start, the query's own run
    // included; a false from progress interrupts the query. open() then returns with the first rows in,
    // and fetch() waits for the others as they come, calling progress meanwhile.
    // runRows: the rows of the run's own layout, not a sub-report's.
    bool open(const std::function<bool(int rows)>& progress = {}, bool runRows = false);
    // Stops a read still going (the run ended before the last row) and waits for its thread.
    void stop();
    // fetch() ended early because progress returned false.
    bool stopped() const { return m_stopped; }
    bool isOpen() const { return m_open; }
    bool failed() const { return m_failed; }
    // Why the query failed, as written to the log; empty unless failed().
    const QString& failure() const { return m_failure; }
    const QStringList& columns() const { return m_columns; }
    int column(const QString& name) const;

    // Makes row index available, reading forward to it; false when the rows end before it, when the read
    // failed on the way (failed()) or was stopped (stopped()).
    bool fetch(int index);
    // A row read and not let go yet; nullptr otherwise.
    const QVariantList* row(int index) const;
    // Rows before index are not asked for again.
    void release(int index);
    // The run is over: the rows a query read are let go, their file and its space with them, while the
    // viewer may stay open for long; no row is read after. Rows given directly stay.
    void letGo();
    // Rows taken so far (all of them once fetch() reached their end).
    int rowCount() const { return m_count; }

    // What the rows held in memory may take before the rest go to the file (for reads after the call).
    static constexpr qsizetype DefaultHeldBytes = 32 * 1024 * 1024;
    static void setHeldBytes(qsizetype bytes) { s_heldBytes = bytes; }
    // How long a read on a server waits for a row before it asks the server whether its statement runs.
    static constexpr int WatchMs = 2000;
    // Workers on connections of their own still running, those a stop left connecting included.
    static int workersRunning() { return s_apart.load(); }

private:
    struct Feed;
    bool read(const std::function<bool(int rows)>& progress, bool runRows = false);
    // The read on a worker thread; nullopt when no connection of its own could be opened.
    std::optional<bool> readApart(const std::function<bool(int rows)>& progress);
    // Takes the rows read since the last call into the window, waiting for some; false at their end.
    bool pull();
    void fail(const AppError& e);
    void clearRows();
    std::vector<QVariantList> m_given;
    bool m_hasGiven = false;
    QStringList m_columns;
    std::deque<QVariantList> m_window; // rows m_first, m_first + 1, ...
    int m_first = 0;
    int m_count = 0;              // rows taken into the window so far
    std::shared_ptr<Feed> m_feed; // the rows still to take; shared with its worker
    std::function<bool(int rows)> m_progress;
    bool m_stopped = false;
    bool m_open = false;
    bool m_failed = false;
    QString m_failure;
    static inline qsizetype s_heldBytes = DefaultHeldBytes;
    static inline std::atomic<int> s_apart{0};
};

// Reads the rows of a Jet query with bound values over the main database.
ReportData readReportRows(const QString& sql, const QVariantList& values);
