#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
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

// A layout's data control (DataControl1): what the dispatcher hands it, and the rows once read.
class ReportDataControl
{
public:
    QString connectionString;
    QString sql; // Jet form, "?" for each value
    QVariantList values;
    QString userId, provider, dataSourceName, defaultDatabase, password;

    // Rows given directly (tests, benchmarks) instead of a query.
    void setRows(ReportData data) { m_rows = std::move(data); }
    // Reads the query's rows now (a sub-report's reload); a query that fails leaves no rows and says why
    // in the log, so that the layout's report start sees an empty result.
    void reload();
    // Reads the rows unless they were given or read already.
    void open();
    bool isOpen() const { return m_rows.has_value(); }
    bool failed() const { return m_failed; }
    const ReportData& rows() const;

private:
    std::optional<ReportData> m_rows;
    bool m_failed = false;
};

// Reads the rows of a Jet query with bound values over the main database.
ReportData readReportRows(const QString& sql, const QVariantList& values);
