#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// What the program knows of the ODBC drivers behind a "DSN=" (or another ODBC) connection string: which
// driver a string leads to, the options that driver needs to behave as the program's server link does
// (found rows, read and write time-outs, the text encoding), and which drivers the program was tested
// with. Others are refused at connect, by name; the SQLite3 driver with a word of its own (the program's
// file database opens directly, never through it).
class OdbcRoute
{
public:
    enum class Driver { Unknown, MariaDB, SQLite3 };

    // The driver's library file the string leads to (a DRIVER= name or path, or the data source's own
    // Driver entry), or empty when the string does not say.
    static QString driverFile(const QString& connectString);
    static Driver driverOf(const QString& libraryFile);

    // The string with the options the driver needs: MariaDB Connector/ODBC gets found rows added to the
    // options of the string or of its data source (OPTION bit 2: an UPDATE that writes the values a row
    // holds still counts the row), a connect time-out of connectSeconds, read and write time-outs of
    // waitSeconds and utf8mb4 texts; the string of any other driver is returned unchanged.
    static QString withOptions(const QString& connectString, Driver driver, int connectSeconds,
                               int waitSeconds);

    // The driver as it answers on an open connection, and the engine it reaches.
    struct Answer
    {
        QString driverName; // its library file, as the driver names it
        QString driverVersion;
        QString dbmsName;     // "MariaDB", "MySQL", "SQLite" ...
        QString databaseName; // the database the connection is in
        Driver driver = Driver::Unknown;
    };
    static Answer ask(const QSqlDatabase& db);

    // Refusal of a driver the program was not tested with; empty when the driver is one of them.
    static QString untestedText(const Answer& answer);
    // The drivers the program works with, as the README and the refusal name them.
    static QString testedDrivers();
    // Refusal of a string that reaches an SQLite file through the SQLite3 ODBC driver: the program's
    // database needs its own connection (its text order), and the text says to open the file directly,
    // naming the file where the string or its data source does.
    static QString sqliteText(const QString& connectString);

    // MariaDB Connector/ODBC's option bit that counts found rather than changed rows.
    static constexpr qint64 FoundRowsOption = 2;
};
