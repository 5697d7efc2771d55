#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <deque>
#include <memory>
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
class ReportRowReader
{
public:
    // Runs the query; throws AppError when it fails.
    ReportRowReader(const QString& sql, const QVariantList& values);
    ~ReportRowReader();
    ReportRowReader(const ReportRowReader&) = delete;
    ReportRowReader& operator=(const ReportRowReader&) = delete;

    const QStringList& columns() const { return m_columns; }
    // The next row into row; false at the end.
    bool next(QVariantList& row);

private:
    struct Cursor;
    std::unique_ptr<Cursor> m_cursor;
    QStringList m_columns;
};

// A layout's data control (DataControl1): what the dispatcher hands it, and its rows. Rows are read
// forward as the engine asks for them and let go once printed, so that a report of any length holds
// only the rows of what it has not placed yet.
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
    // Starts reading the query's rows again (a sub-report's reload); a query that fails leaves no rows
    // and says why in the log, so that the layout's report start sees an empty result.
    void reload();
    // Starts reading unless the rows were given or reading has started already.
    void open();
    bool isOpen() const { return m_open; }
    bool failed() const { return m_failed; }
    const QStringList& columns() const { return m_columns; }
    int column(const QString& name) const;

    // Reads forward up to row index; false when the rows end before it.
    bool fetch(int index);
    // A row read and not let go yet; nullptr otherwise.
    const QVariantList* row(int index) const;
    // Rows before index are not asked for again.
    void release(int index);
    // How many rows were read so far.
    int rowsRead() const { return m_first + int(m_window.size()); }

private:
    std::unique_ptr<ReportRowReader> m_reader;
    std::vector<QVariantList> m_given;
    bool m_hasGiven = false;
    QStringList m_columns;
    std::deque<QVariantList> m_window; // rows m_first, m_first + 1, ...
    int m_first = 0;
    bool m_open = false;
    bool m_failed = false;
};

// Reads the rows of a Jet query with bound values over the main database.
ReportData readReportRows(const QString& sql, const QVariantList& values);
