/*
 * Checks the translation of Jet SQL into SQLite and MySQL text, and the helpers that sit beside
 * it: plain-name checks, Jet date and number formatting, select-shape parsing, detection of
 * computed text columns, and placeholder replacement. sameRowsOnEveryEngine then runs the same Jet
 * queries on a real SQLite or MariaDB database and compares the rows. For those rows, openEngine
 * creates an empty database, builds two tables and seeds them. rowsOf then runs the Jet text
 * through the connection and flattens each row to a string. init sets the fixture up before each
 * test, and cleanup releases the connection before the database is dropped and the fixture torn
 * down.
 */
#include "data/DbConnection.h"
#include "data/JetFunctions.h"
#include "data/SqlTranslator.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QSqlQuery>
#include <QSqlRecord>

using Dialect = SqlTranslator::Dialect;

// The same Jet query must give the same rows on SQLite and on MariaDB.
class TestTranslator : public QObject
{
    Q_OBJECT
    TestFixture fx;
    // Set only by openEngine and reset in cleanup, so tests that never open an engine leave it
    // empty.
    DbConnectionPtr conn;
    // Creates and drops the per-test database; the constructor argument is passed as given.
    TestDatabase tdb{"mv_translator_"};

    // Any engine string other than "sqlite" selects MariaDB.
    void openEngine(const QString& engine)
    {
        conn = DbConnection::open(
            tdb.createEmpty(engine == "sqlite" ? TestDatabase::SQLite : TestDatabase::MariaDB, fx));
        const bool my = conn->engine() == DbEngine::MySQL;
        // Text columns differ by engine: VARCHAR(50) on MySQL, and TEXT with the
        // MARVOLAN_GENERAL_CI collation on SQLite.
        const QString text = my ? "VARCHAR(50)" : "TEXT COLLATE MARVOLAN_GENERAL_CI";
        // Terminated defaults to 0; the seed rows store -1 for true, the value the translator
        // writes for TRUE in the "truth written" case.
        conn->execute(
            QString("CREATE TABLE Employees (EmployeeNo INT NOT NULL PRIMARY KEY, FirstName %1, "
                    "LastName %1, [Terminated] SMALLINT NOT NULL DEFAULT 0, Hired DATETIME, Ext %1)")
                .arg(text));
        conn->execute(QString("CREATE TABLE Releases (Project INT, [Release] %1)").arg(text));
        // The seed rows drive every expected result below. Bob is the only terminated employee and
        // has a null Ext, and Cy has a null LastName. The hire dates put Ann at exactly 2011-01-31
        // midnight and Bob at 2011-02-01, so a half-open range over that day matches only Ann.
        const QVariantList rows[] = {
            {100, "Ann", "Lee", 0, QDateTime(QDate(2011, 1, 31), QTime(0, 0)), "12"},
            {101, "Bob", "Trueman", -1, QDateTime(QDate(2011, 2, 1), QTime(0, 0)), QVariant()},
            {102, "Cy", QVariant(), 0, QDateTime(QDate(2010, 12, 15), QTime(9, 30)), "7"},
        };
        // Each row's six values bind in column order to the six positional marks.
        for (const auto& r : rows)
            conn->execute("INSERT INTO Employees (EmployeeNo, FirstName, LastName, Terminated, Hired, Ext) "
                          "VALUES (?, ?, ?, ?, ?, ?)",
                          r);
        // The Release column is bracketed here, while the "reserved name" case later selects it
        // without brackets.
        conn->execute("INSERT INTO Releases (Project, [Release]) VALUES (1, '1.00.0001')");
    }

    // Builds one string per row, joining the cells with '|'. An invalid value after conversion
    // prints as "<null>", so Ann's row in the text-join case becomes "100|Ann Lee".
    QStringList rowsOf(const QString& jet)
    {
        QStringList out;
        QSqlQuery q = conn->query(jet);
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i) {
                // Every value passes through the connection's fromEngine before it is turned into
                // text, and the expected strings compare that converted text.
                const QVariant v = conn->fromEngine(q.value(i));
                cells << (v.isValid() ? v.toString() : "<null>");
            }
            out << cells.join('|');
        }
        return out;
    }

private slots:
    void init() { fx.setUp(); }
    // The connection is reset before the database is dropped, and the fixture is torn down last,
    // in reverse of the order it was set up in.
    void cleanup()
    {
        conn.reset();
        tdb.drop();
        fx.tearDown();
    }

    // Only a bare name, or a table's and a column's joined by one dot, is taken as a name.
    void plainNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("word") << "Tickets" << true;
        // Digits and a dollar sign are accepted after the first character, which may be an
        // underscore.
        QTest::newRow("underscore first") << "_x1$" << true;
        QTest::newRow("table and column") << "HistoryLog.LogNumber" << true;
        // Letters outside ASCII count as letters on both sides of the dot.
        QTest::newRow("letters of another script") << QString::fromUtf8("Bücher.Größe") << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("digit first") << "1Tickets" << false;
        QTest::newRow("dollar first") << "$x" << false;
        QTest::newRow("digit first after the dot") << "Tickets.1x" << false;
        QTest::newRow("two dots") << "a.b.c" << false;
        QTest::newRow("empty part") << "a..b" << false;
        QTest::newRow("leading dot") << ".a" << false;
        QTest::newRow("trailing dot") << "a." << false;
        QTest::newRow("blank") << "Ticket ID" << false;
        QTest::newRow("quote") << "Tickets; DROP" << false;
        QTest::newRow("bracket") << "[Date]" << false;
        // A bare name of 128 characters passes and one of 129 fails, so 128 is the longest bare
        // name accepted.
        QTest::newRow("longest") << QString(128, u'a') << true;
        QTest::newRow("too long") << QString(129, u'a') << false;
    }

    void plainNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        QCOMPARE(SqlTranslator::isPlainName(name), plain);
    }

    // Each row gives one Jet statement and its expected SQLite and MySQL forms. Names are quoted
    // with double quotes on SQLite and with backticks on MySQL.
    void rewritesText_data()
    {
        QTest::addColumn<QString>("jet");
        QTest::addColumn<QString>("sqlite");
        QTest::addColumn<QString>("mysql");
        QTest::newRow("brackets") << "SELECT [Date], [Employees].[FirstName] FROM [HistoryLog]"
                                  << "SELECT \"Date\", \"Employees\".\"FirstName\" FROM \"HistoryLog\""
                                  << "SELECT `Date`, `Employees`.`FirstName` FROM `HistoryLog`";
        // A comparison with FALSE becomes "= 0", and one with TRUE becomes "<> 0", so any nonzero
        // stored value counts as true. On MySQL, Terminated gets backticks in the output but
        // IsActive does not.
        QTest::newRow("truth compared") << "SELECT 1 FROM t WHERE Terminated = FALSE AND IsActive = True"
                                        << "SELECT 1 FROM t WHERE Terminated = 0 AND IsActive <> 0"
                                        << "SELECT 1 FROM t WHERE `Terminated` = 0 AND IsActive <> 0";
        // In an assignment, TRUE is written as -1 and FALSE as 0, with the spacing kept as
        // written.
        QTest::newRow("truth written") << "UPDATE t SET a = TRUE, b=false"
                                       << "UPDATE t SET a = -1, b=0"
                                       << "UPDATE t SET a = -1, b=0";
        // Nothing inside single-quoted text is rewritten: not brackets, truth words, & or +.
        QTest::newRow("quoted text kept")
            << "SELECT ID FROM UserNames WHERE UserName = 'Trueman [x]; true & 1 + 2'"
            << "SELECT ID FROM UserNames WHERE UserName = 'Trueman [x]; true & 1 + 2'"
            << "SELECT ID FROM UserNames WHERE UserName = 'Trueman [x]; true & 1 + 2'";
        // Jet date literals are read month first and become ISO text with seconds. A literal
        // without a time gets midnight, so #2/1/2011 13:05# becomes '2011-02-01 13:05:00'.
        QTest::newRow("jet date")
            << "SELECT * FROM t WHERE OpenDate >= #01/31/2011# AND d < #2/1/2011 13:05#"
            << "SELECT * FROM t WHERE OpenDate >= '2011-01-31 00:00:00' AND d < '2011-02-01 13:05:00'"
            << "SELECT * FROM t WHERE OpenDate >= '2011-01-31 00:00:00' AND d < '2011-02-01 13:05:00'";
        // A + between numbers stays arithmetic.
        QTest::newRow("arithmetic plus") << "SELECT MAX(TicketID) + 1 AS MaxID FROM Tickets;"
                                         << "SELECT MAX(TicketID) + 1 AS MaxID FROM Tickets;"
                                         << "SELECT MAX(TicketID) + 1 AS MaxID FROM Tickets;";
        // A + next to a quoted string becomes concatenation: parenthesised || on SQLite and CONCAT
        // on MySQL.
        QTest::newRow("text plus")
            << "SELECT EmployeeNo, FirstName+' '+LastName AS FullName FROM Employees"
            << "SELECT EmployeeNo, (FirstName || ' ' || LastName) AS FullName FROM Employees"
            << "SELECT EmployeeNo, CONCAT(FirstName, ' ', LastName) AS FullName FROM Employees";
        // & is concatenation that wraps each operand in IFNULL(x,''), so a null operand adds
        // nothing instead of nulling the whole result.
        QTest::newRow("ampersand") << "SELECT a & b FROM t"
                                   << "SELECT (IFNULL(a,'') || IFNULL(b,'')) FROM t"
                                   << "SELECT CONCAT(IFNULL(a,''), IFNULL(b,'')) FROM t";
        QTest::newRow("delete star") << "DELETE * FROM Tickets WHERE TicketID = ?"
                                     << "DELETE FROM Tickets WHERE TicketID = ?"
                                     << "DELETE FROM Tickets WHERE TicketID = ?";
        // TOP n is removed and LIMIT n is appended at the end, before a trailing semicolon; the
        // other whitespace is kept unchanged.
        QTest::newRow("top")
            << "SELECT TOP 1 ReportedRelease FROM Tickets Where Project =  12 ORDER BY ReportedRelease DESC;"
            << "SELECT ReportedRelease FROM Tickets Where Project =  12 ORDER BY ReportedRelease DESC LIMIT "
               "1;"
            << "SELECT ReportedRelease FROM Tickets Where Project =  12 ORDER BY ReportedRelease DESC LIMIT "
               "1;";
        QTest::newRow("distinctrow") << "SELECT DISTINCTROW  TicketID From Tickets"
                                     << "SELECT DISTINCT  TicketID From Tickets"
                                     << "SELECT DISTINCT  TicketID From Tickets";
        // isnull(x) becomes a parenthesised IS NULL test.
        QTest::newRow("isnull") << "SELECT * FROM F WHERE (TabNumber= 0 OR isnull(TabNumber)) ORDER BY S;"
                                << "SELECT * FROM F WHERE (TabNumber= 0 OR (TabNumber IS NULL)) ORDER BY S;"
                                << "SELECT * FROM F WHERE (TabNumber= 0 OR (TabNumber IS NULL)) ORDER BY S;";
        // Inside a LIKE pattern, * becomes % and ? becomes _, even though other quoted text is
        // left alone.
        QTest::newRow("like wildcards") << "SELECT * FROM t WHERE Name LIKE '*a?b*'"
                                        << "SELECT * FROM t WHERE Name LIKE '%a_b%'"
                                        << "SELECT * FROM t WHERE Name LIKE '%a_b%'";
        // Double-quoted text becomes single-quoted, with the embedded apostrophe doubled.
        QTest::newRow("double quoted text") << "SELECT * FROM t WHERE a = \"it's\""
                                            << "SELECT * FROM t WHERE a = 'it''s'"
                                            << "SELECT * FROM t WHERE a = 'it''s'";
        // Format$ becomes Format on SQLite, and DATE_FORMAT with the pattern rewritten (mm/dd/yy
        // to %m/%d/%y) on MySQL. Left becomes jet_left only on SQLite.
        QTest::newRow("format and left")
            << "SELECT (Format$([Date],'mm/dd/yy')) AS LogDate, Left(FirstName,1) FROM t"
            << "SELECT (Format(\"Date\",'mm/dd/yy')) AS LogDate, jet_left(FirstName,1) FROM t"
            << "SELECT (DATE_FORMAT(`Date`,'%m/%d/%y')) AS LogDate, Left(FirstName,1) FROM t";
        // LEFT in LEFT JOIN is not taken for the Left function.
        QTest::newRow("left join kept") << "SELECT a FROM t LEFT JOIN u ON t.x = u.x"
                                        << "SELECT a FROM t LEFT JOIN u ON t.x = u.x"
                                        << "SELECT a FROM t LEFT JOIN u ON t.x = u.x";
    }

    // Both dialects are checked for every row.
    void rewritesText()
    {
        QFETCH(QString, jet);
        QFETCH(QString, sqlite);
        QFETCH(QString, mysql);
        QCOMPARE(SqlTranslator::translate(jet, Dialect::SQLite), sqlite);
        QCOMPARE(SqlTranslator::translate(jet, Dialect::MySQL), mysql);
    }

    void sameRowsOnEveryEngine_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("jet");
        QTest::addColumn<QStringList>("rows");
        // Expected rows follow from the seed data. In the text join, Cy's null LastName makes the
        // + concatenation null ("102|<null>"), while & gives "Cy-". The DESC sort on LastName+',
        // '+FirstName puts "Trueman, Bob" before "Lee, Ann" and Cy's null key last.
        // MAX(EmployeeNo)+1 is 102+1=103. Str(100) gives " 100" with a leading space. 'Trueman'
        // shows that the "true" inside quotes stays text.
        const struct
        {
            const char* name;
            const char* jet;
            QStringList rows;
        } cases[] = {
            {"text join with alias",
             "SELECT EmployeeNo, FirstName+' '+LastName AS FullName FROM Employees WHERE Terminated = FALSE "
             "ORDER BY FirstName,LastName",
             {"100|Ann Lee", "102|<null>"}},
            {"ampersand is null-safe",
             "SELECT FirstName & '-' & LastName AS N FROM Employees ORDER BY EmployeeNo",
             {"Ann-Lee", "Bob-Trueman", "Cy-"}},
            {"order by a join",
             "SELECT EmployeeNo FROM Employees ORDER BY [Employees].[LastName]+', '+[Employees].[FirstName] "
             "DESC",
             {"101", "100", "102"}},
            {"true compared", "SELECT EmployeeNo FROM Employees WHERE Terminated = TRUE", {"101"}},
            {"date literal",
             "SELECT EmployeeNo FROM Employees WHERE Hired >= #01/31/2011# AND Hired < #02/01/2011#",
             {"100"}},
            {"top", "SELECT TOP 2 EmployeeNo FROM Employees ORDER BY EmployeeNo DESC", {"102", "101"}},
            {"like", "SELECT EmployeeNo FROM Employees WHERE LastName LIKE '*MAN'", {"101"}},
            {"isnull", "SELECT EmployeeNo FROM Employees WHERE isnull(LastName)", {"102"}},
            {"left and str",
             "SELECT Left(FirstName,1) AS G, Str(EmployeeNo)+' - '+FirstName AS D FROM Employees "
             "WHERE EmployeeNo = 100",
             {"A| 100 - Ann"}},
            {"format date",
             "SELECT (Format$([Hired],'mm/dd/yy')) AS D, (Format$([Hired],'hh:nn:ss')) AS T "
             "FROM Employees WHERE EmployeeNo = 102",
             {"12/15/10|09:30:00"}},
            {"reserved name", "SELECT Release FROM Releases WHERE Project = 1", {"1.00.0001"}},
            {"arithmetic plus", "SELECT MAX(EmployeeNo) + 1 AS MaxID FROM Employees;", {"103"}},
            {"quoted truth kept", "SELECT EmployeeNo FROM Employees WHERE LastName = 'Trueman'", {"101"}},
        };
        // Crosses the 13 cases with both engines, giving 26 rows named "<engine> <case>".
        for (const char* engine : {"sqlite", "mariadb"}) {
            for (const auto& c : cases)
                QTest::addRow("%s %s", engine, c.name) << engine << c.jet << c.rows;
        }
    }

    void sameRowsOnEveryEngine()
    {
        QFETCH(QString, engine);
        QFETCH(QString, jet);
        QFETCH(QStringList, rows);
        // The MariaDB requirement check runs before openEngine, so it comes before any database is
        // created.
        if (engine == "mariadb")
            MARVOLAN_REQUIRE_MARIADB();
        openEngine(engine);
        QCOMPARE(rowsOf(jet), rows);
    }

    // Every pattern formats 2011-02-09 15:04:05. "mm" means month in "mm/dd/yy" but minutes right
    // after "h"; "nn" is always minutes. Upper-case letters give the same fields as lower-case,
    // "mmm" gives the short month name, and single "d" and "h" are not padded (12-hour with AM/PM
    // gives "3:04 PM").
    void jetFormats_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("expected");
        QTest::newRow("history date") << "mm/dd/yy"
                                      << "02/09/11";
        QTest::newRow("history time") << "hh:nn:ss"
                                      << "15:04:05";
        QTest::newRow("display") << "MM/DD/YYYY"
                                 << "02/09/2011";
        QTest::newRow("minutes after hours") << "h:mm AM/PM"
                                             << "3:04 PM";
        QTest::newRow("names") << "mmm d, yyyy"
                               << "Feb 9, 2011";
    }

    void jetFormats()
    {
        QFETCH(QString, pattern);
        // QTEST compares the result with this row's "expected" column.
        QTEST(JetFunctions::formatDate(QDateTime(QDate(2011, 2, 9), QTime(15, 4, 5)), pattern), "expected");
    }

    // In "#,##0" the comma adds thousands separators. A second section after ';' formats negative
    // numbers, and "0.00" pads to two decimals. Str puts a space before non-negative numbers and a
    // minus before negative ones. Val skips leading blanks, reads the numeric prefix (12.5 from "
    // 12.5abc") and gives 0 when there is none.
    void jetNumbers()
    {
        QCOMPARE(JetFunctions::formatNumber(1234.0, "#,##0"), QString("1,234"));
        QCOMPARE(JetFunctions::formatNumber(-1234.0, "#,##0;-#,##0"), QString("-1,234"));
        QCOMPARE(JetFunctions::formatNumber(2.5, "0.00"), QString("2.50"));
        QCOMPARE(JetFunctions::str(5), QString(" 5"));
        QCOMPARE(JetFunctions::str(-5), QString("-5"));
        QCOMPARE(JetFunctions::val(" 12.5abc"), 12.5);
        QCOMPARE(JetFunctions::val("abc"), 0.0);
    }

    // singleTable is false for a JOIN, DISTINCT or a comma list, but table still holds the first
    // table's name. fromClause keeps brackets while table drops them. where and orderBy leave out
    // their keywords, surrounding blanks and a trailing semicolon, and are empty when the clause
    // is absent.
    void selectShapeFindsTheTable_data()
    {
        QTest::addColumn<QString>("jet");
        QTest::addColumn<bool>("single");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("order");
        // The doubled spaces around WHERE do not reach the expected where text.
        QTest::newRow("plain") << "SELECT * FROM Tickets  WHERE  Status <> 3 ORDER BY TicketID" << true
                               << "Tickets"
                               << "FROM Tickets"
                               << "Status <> 3"
                               << "TicketID";
        QTest::newRow("bracketed") << "SELECT UserName FROM [UserNames] WHERE ID = 5" << true << "UserNames"
                                   << "FROM [UserNames]"
                                   << "ID = 5"
                                   << "";
        QTest::newRow("order only") << "SELECT * FROM Employees ORDER BY LastName, FirstName;" << true
                                    << "Employees"
                                    << "FROM Employees"
                                    << ""
                                    << "LastName, FirstName";
        // words inside a sub-query or quoted text are not the outer query's clauses
        QTest::newRow("nested")
            << "SELECT * FROM t WHERE x IN (SELECT y FROM u ORDER BY y) AND z = 'order by'" << true << "t"
            << "FROM t"
            << "x IN (SELECT y FROM u ORDER BY y) AND z = 'order by'"
            << "";
        QTest::newRow("join") << "SELECT a FROM Releases LEFT JOIN Projects ON Releases.Project = Projects.ID"
                              << false << "Releases"
                              << "FROM Releases LEFT JOIN Projects ON Releases.Project = Projects.ID"
                              << ""
                              << "";
        QTest::newRow("distinct") << "SELECT DISTINCT a FROM t" << false << "t"
                                  << "FROM t"
                                  << ""
                                  << "";
        // With two comma-separated tables, the first one is reported and singleTable is false.
        QTest::newRow("two tables") << "SELECT a FROM t, u WHERE t.x = u.x" << false << "t"
                                    << "FROM t, u"
                                    << "t.x = u.x"
                                    << "";
    }

    void selectShapeFindsTheTable()
    {
        QFETCH(QString, jet);
        QFETCH(bool, single);
        QFETCH(QString, table);
        QFETCH(QString, from);
        QFETCH(QString, where);
        QFETCH(QString, order);
        const auto shape = SqlTranslator::selectShape(jet);
        // Every row here must be recognised as a SELECT before the other fields are compared.
        QVERIFY(shape.isSelect);
        QCOMPARE(shape.singleTable, single);
        QCOMPARE(shape.table, table);
        QCOMPARE(shape.fromClause, from);
        QCOMPARE(shape.where, where);
        QCOMPARE(shape.orderBy, order);
    }

    // The columns a query computes as text are known by their names; a plain column, a number or a date
    // the query computes, and a column without a name of its own, are not among them.
    void textOutputsAreTheComputedTexts_data()
    {
        // From the long select list only five names come back, in select order. They are a
        // text-function result, two + joins with a string, an empty-string literal, and an & join,
        // with the bracketed alias given without brackets. Ext, Tickets.*, Max(Date), N + 1 and
        // the unaliased Trim(Name) are left out.
        QTest::addColumn<QString>("jet");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("joins, literals, text functions")
            << "SELECT Left(FirstName,1) AS GroupName, FirstName+' '+LastName AS FullName, '' AS Dept, Ext, "
               "Str(Tickets.Priority)+' - '+Priorities.Description AS [Priority Desc], A & B AS Joined, "
               "Tickets.*, Max(Date) AS Latest, N + 1 AS Next, Trim(Name) FROM Employees"
            << QStringList{"GroupName", "FullName", "Dept", "Priority Desc", "Joined"};
        // A statement that is not a SELECT yields an empty list.
        QTest::newRow("not a select") << "UPDATE t SET a = b & c" << QStringList{};
    }
    void textOutputsAreTheComputedTexts()
    {
        QFETCH(QString, jet);
        QFETCH(QStringList, names);
        QCOMPARE(SqlTranslator::textOutputs(jet), names);
    }

    // Marks are replaced in order, and only outside quoted text and names; a count that does not match
    // gives nothing to run.
    void marksAreReplacedOutsideQuotes_data()
    {
        // Each row gives SQL with ? marks, the expressions that replace them, and the expected
        // text, which is a null QString when the counts differ.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("expressions");
        QTest::addColumn<QString>("expected");
        QTest::newRow("in order") << "INSERT INTO t (a, b) VALUES (?, ?)" << QStringList{"@x", "(@k + 1)"}
                                  << "INSERT INTO t (a, b) VALUES (@x, (@k + 1))";
        // A ? inside single quotes, double quotes or backticks stays as it is; only the bare one
        // is replaced.
        QTest::newRow("quoted text and names") << "SELECT '?', \"?\", `a?b`, ? FROM t" << QStringList{"@x"}
                                               << "SELECT '?', \"?\", `a?b`, @x FROM t";
        // Both a doubled '' and a backslash-escaped quote keep the scan inside the text, so only
        // the final mark is replaced.
        QTest::newRow("escaped quotes")
            << "SELECT 'it''s ?', 'a\\'?', ?" << QStringList{"@x"} << "SELECT 'it''s ?', 'a\\'?', @x";
        // Two marks with one expression gives a null string rather than a half-replaced statement.
        QTest::newRow("too few") << "VALUES (?, ?)" << QStringList{"@x"} << QString();
        // Extra expressions are also a mismatch and give a null string.
        QTest::newRow("too many") << "VALUES (?)" << QStringList{"@x", "@y"} << QString();
    }
    void marksAreReplacedOutsideQuotes()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, expressions);
        QFETCH(QString, expected);
        QCOMPARE(SqlTranslator::withMarksReplaced(sql, expressions), expected);
    }
};

MARVOLAN_TEST_MAIN(TestTranslator)
#include "test_translator.moc"
