#include "reports/ReportData.h"

#include "common/AppError.h"
#include "common/CommonRoutines.h"
#include "data/modDatabase.h"

#include <QSqlQuery>
#include <QSqlRecord>

struct ReportRowReader::Cursor
{
    QSqlQuery query;
    int n = 0;
    // Joined rows repeat the values of their incident; a stored date read once stands for the same text
    // in the rows below it (reading a date asks the system for its time zone every time).
    QVector<QVariant> storedAbove;
    QVector<QVariant> readAbove;
};

ReportRowReader::ReportRowReader(const QString& sql, const QVariantList& values)
{
    if (!gcnDatabase)
        throw AppError(ErrNo::ObjectClosed, "The main database is not open");
    m_cursor = std::make_unique<Cursor>();
    // Read once, forward only: the rows are only printed, never written back.
    m_cursor->query = gcnDatabase->query(sql, values);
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
    if (!c.query.next())
        return false;
    row.clear();
    row.reserve(c.n);
    for (int i = 0; i < c.n; ++i) {
        QVariant stored = c.query.value(i);
        if (stored.typeId() == QMetaType::QString && c.readAbove[i].typeId() == QMetaType::QDateTime &&
            stored == c.storedAbove[i]) {
            row << c.readAbove[i];
            continue;
        }
        QVariant value = gcnDatabase->fromEngine(stored);
        if (value.typeId() == QMetaType::QDateTime) {
            c.storedAbove[i] = std::move(stored);
            c.readAbove[i] = value;
        }
        row << std::move(value);
    }
    return true;
}

ReportDataControl::ReportDataControl() = default;
ReportDataControl::~ReportDataControl() = default;

void ReportDataControl::setRows(ReportData data)
{
    m_reader.reset();
    m_columns = std::move(data.columns);
    m_given = std::move(data.rows);
    m_hasGiven = true;
    m_window.clear();
    m_first = 0;
    m_open = true;
    m_failed = false;
}

void ReportDataControl::reload()
{
    m_failed = false;
    m_open = true;
    if (m_hasGiven)
        return; // given rows are all held and read again from their start
    m_reader.reset();
    m_window.clear();
    m_first = 0;
    m_columns.clear();
    if (sql.trimmed().isEmpty())
        return;
    try {
        m_reader = std::make_unique<ReportRowReader>(sql, values);
        m_columns = m_reader->columns();
    } catch (const AppError& e) {
        WriteLog(QString("Report query failed (%1): %2").arg(e.number).arg(e.text));
        m_reader.reset();
        m_failed = true;
    }
}

void ReportDataControl::open()
{
    if (!m_open)
        reload();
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
    while (index >= m_first + int(m_window.size())) {
        if (!m_reader)
            return false;
        QVariantList row;
        if (!m_reader->next(row)) {
            m_reader.reset();
            return false;
        }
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
