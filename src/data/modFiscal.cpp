#include "data/modFiscal.h"

#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "data/Recordset.h"
#include "data/SqlTranslator.h"
#include "data/modDatabase.h"
#include "data/modSQL.h"

#include <limits>

namespace {

QString firstOfMonth(int month, int year)
{
    return QString("%1/01/%2").arg(month, 2, 10, QChar('0')).arg(year, 4, 10, QChar('0'));
}
} // namespace

QString GetFYStartDate(const QDate& date)
{
    QString result = firstOfMonth(1, date.year());
    try {
        Recordset rs;
        rs.open(CleanSQL("SELECT FYStartMonth FROM INIFILE"), gcnDatabase, Recordset::Static,
                Recordset::ReadOnly);
        if (!rs.EOF()) {
            bool ok = false;
            const int m = rs.value("FYStartMonth").toInt(&ok);
            // An empty or impossible month counts as no fiscal-year setting at all.
            if (ok && m >= 1 && m <= 12)
                result = firstOfMonth(m, date.month() < m ? date.year() - 1 : date.year());
        }
        rs.close();
    } catch (const AppError& e) {
        if (e.number != ErrNo::NoSuchColumn)
            ReportUnexpectedError("GetFYStartDate", e);
    } catch (const std::exception& e) {
        ReportUnexpectedError("GetFYStartDate", e);
    }
    return result;
}

int GenerateID2(const QString& table, const QString& keyColumn, int emptyValue)
{
    try {
        if (!SqlTranslator::isPlainName(table) || !SqlTranslator::isPlainName(keyColumn))
            throw AppError(ErrNo::Generic, "Not a table or column name: " + table + "." + keyColumn);
        if (!gcnDatabase)
            throw AppError(91, "Object variable or With block variable not set");
        Recordset rs;
        rs.open("SELECT MAX(" + keyColumn + ") + 1 AS MaxID FROM " + table + ";", gcnDatabase,
                Recordset::Static, Recordset::ReadOnly);
        const QVariant v = rs.EOF() ? QVariant() : rs.value("MaxID");
        rs.close();
        if (v.isNull())
            return emptyValue;
        bool ok = false;
        const qlonglong next = v.toLongLong(&ok);
        if (!ok || next > std::numeric_limits<int>::max() || next < std::numeric_limits<int>::min())
            throw AppError(6, "Overflow: the next key of " + table + " is " + v.toString());
        return int(next);
    } catch (const std::exception& e) {
        services().feedback->setBusy(false);
        ReportUnexpectedError("GenerateID2", e);
    }
}
