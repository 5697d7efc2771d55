#pragma once

#include <QString>

// The SQL dialect of the main database, read from its connection string.
namespace DBType {
constexpr int NotSet = 0;
constexpr int Unnamed = 1; // neither a provider nor a driver item (a DSN)
constexpr int Jet = 2;
constexpr int Odbc = 3; // an ODBC driver other than MySQL's
constexpr int Oracle = 4;
constexpr int MySQL = 5;
} // namespace DBType

extern int gintDBType;             // a DBType value; 0 until SetSQLGlobals ran
extern QString gstrDateDelimOpen;  // written before a date literal
extern QString gstrDateDelimClose; // written after it
extern QString gvarDeleteFrom;     // what stands between DELETE and the table name

// Sets gintDBType and the dialect texts from gstrDBConnect.
void SetSQLGlobals();
// The query adapted to the dialect (unchanged for Jet and unnamed; empty before a dialect is set).
QString CleanSQL(const QString& sql);

namespace modSQL {
void reset();
}
