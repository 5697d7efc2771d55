#include "reports/ReportData.h"

#include "common/AppError.h"
#include "common/CommonRoutines.h"
#include "data/Recordset.h"
#include "data/modDatabase.h"

void ReportDataControl::reload()
{
    m_failed = false;
    try {
        m_rows = readReportRows(sql, values);
    } catch (const AppError& e) {
        WriteLog(QString("Report query failed (%1): %2").arg(e.number).arg(e.text));
        m_rows = ReportData{};
        m_failed = true;
    }
}

void ReportDataControl::open()
{
    if (!m_rows)
        reload();
}

const ReportData& ReportDataControl::rows() const
{
    static const ReportData none;
    return m_rows ? *m_rows : none;
}

ReportData readReportRows(const QString& sql, const QVariantList& values)
{
    ReportData data;
    if (sql.trimmed().isEmpty())
        return data;
    if (!gcnDatabase)
        throw AppError(ErrNo::ObjectClosed, "The main database is not open");
    Recordset rs;
    rs.open(sql, gcnDatabase, Recordset::Static, Recordset::ReadOnly, values);
    data.columns = rs.fieldNames();
    const int n = data.columns.size();
    data.rows.reserve(rs.recordCount() > 0 ? rs.recordCount() : 0);
    while (!rs.EOF()) {
        QVariantList row;
        row.reserve(n);
        for (int i = 0; i < n; ++i)
            row << rs.value(i);
        data.rows.push_back(std::move(row));
        rs.moveNext();
    }
    rs.close();
    return data;
}
