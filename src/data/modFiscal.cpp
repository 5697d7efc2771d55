/*
 * Lookups in the main database over gcnDatabase. FiscalYearStart is plain date arithmetic;
 * FYStartMonth reads INIFile.FYStartMonth with January as the fallback; GetFYStartDate joins the
 * two; GenerateID2 asks the database for the largest key plus one.
 */
#include "data/modFiscal.h"

#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "data/Recordset.h"
#include "data/SqlTranslator.h"
#include "data/modDatabase.h"
#include "data/modSQL.h"

#include <limits>

QDate FiscalYearStart(const QDate& date, int startMonth)
{
    if (startMonth < 1 || startMonth > 12)
        startMonth = 1;
    // With a July start, 15 March 2024 lies before July and gives 1 July 2023, while 15 August
    // 2024 gives 1 July 2024.
    return QDate(date.month() < startMonth ? date.year() - 1 : date.year(), startMonth, 1);
}

int FYStartMonth()
{
    int month = 1;
    try {
        Recordset rs;
        rs.open(CleanSQL("SELECT FYStartMonth FROM INIFILE"), gcnDatabase, Recordset::Static,
                Recordset::ReadOnly);
        if (!rs.EOF()) {
            const QVariant v = rs.value("FYStartMonth");
            bool ok = false;
            const int m = v.toInt(&ok);
            if (ok && m >= 1 && m <= 12)
                month = m;
            else if (!v.isNull())
                WriteLog("The fiscal start month " + v.toString() +
                         " is no month: the fiscal year starts in "
                         "January");
        }
        rs.close();
    } catch (const AppError& e) {
        // A table without the column is no error: the month stays 1.
        if (e.number != ErrNo::NoSuchColumn)
            ReportUnexpectedError("GetFYStartDate", e);
    } catch (const std::exception& e) {
        ReportUnexpectedError("GetFYStartDate", e);
    }
    return month;
}

QString GetFYStartDate(const QDate& date)
{
    return FiscalYearStart(date, FYStartMonth()).toString("MM/dd/yyyy");
}

int GenerateID2(const QString& table, const QString& keyColumn, int emptyValue)
{
    try {
        // Both names go into the SQL text itself, so only plain names are let through.
        if (!SqlTranslator::isPlainName(table) || !SqlTranslator::isPlainName(keyColumn))
            throw AppError(ErrNo::Generic, "Not a table or column name: " + table + "." + keyColumn);
        if (!gcnDatabase)
            throw AppError(91, "Object variable or With block variable not set");
        Recordset rs;
        rs.open("SELECT MAX(" + keyColumn + ") + 1 AS MaxID FROM " + table + ";", gcnDatabase,
                Recordset::Static, Recordset::ReadOnly);
        const QVariant v = rs.EOF() ? QVariant() : rs.value("MaxID");
        rs.close();
        // MAX over an empty table is Null, and Null plus one stays Null, so the caller's
        // emptyValue is returned.
        if (v.isNull())
            return emptyValue;
        bool ok = false;
        const qlonglong next = v.toLongLong(&ok);
        // Read as 64 bits first, so a next key past the int range is reported as overflow rather
        // than cut down.
        if (!ok || next > std::numeric_limits<int>::max() || next < std::numeric_limits<int>::min())
            throw AppError(6, "Overflow: the next key of " + table + " is " + v.toString());
        return int(next);
    } catch (const std::exception& e) {
        services().feedback->setBusy(false);
        ReportUnexpectedError("GenerateID2", e);
    }
}
