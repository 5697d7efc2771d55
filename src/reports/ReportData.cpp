#include "reports/ReportData.h"

#include "common/AppError.h"
#include "common/CommonRoutines.h"
#include "data/modDatabase.h"

#include <QSqlQuery>
#include <QSqlRecord>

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
    // Read once, forward only, to the end: the rows are only printed, never written back.
    QSqlQuery q = gcnDatabase->query(sql, values);
    const QSqlRecord record = q.record();
    const int n = int(record.count());
    for (int i = 0; i < n; ++i)
        data.columns << record.fieldName(i);
    if (const int size = q.size(); size > 0)
        data.rows.reserve(size_t(size));
    // Joined rows repeat the values of their incident; a stored date read once stands for the same text
    // in the rows below it (reading a date asks the system for its time zone every time).
    QVector<QVariant> storedAbove(n);
    QVector<QVariant> readAbove(n);
    while (q.next()) {
        QVariantList row;
        row.reserve(n);
        for (int i = 0; i < n; ++i) {
            QVariant stored = q.value(i);
            if (stored.typeId() == QMetaType::QString && readAbove[i].typeId() == QMetaType::QDateTime &&
                stored == storedAbove[i]) {
                row << readAbove[i];
                continue;
            }
            QVariant value = gcnDatabase->fromEngine(stored);
            if (value.typeId() == QMetaType::QDateTime) {
                storedAbove[i] = std::move(stored);
                readAbove[i] = value;
            }
            row << std::move(value);
        }
        data.rows.push_back(std::move(row));
    }
    q.finish();
    return data;
}
