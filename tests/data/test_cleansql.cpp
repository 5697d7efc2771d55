/*
 * Tests SetSQLGlobals and CleanSQL, both read through the globals they share: gstrDBConnect picks
 * the dialect number gintDBType, its date delimiters and gvarDeleteFrom, and CleanSQL then
 * rewrites a query for whatever gintDBType holds. Each data-driven slot feeds rows through QFETCH
 * or QTEST, sets the globals directly and compares them. Failure cases expect a ProgramEnded throw
 * and read the first message recorded by the fixture's fake message service.
 */
#include "data/modDatabase.h"
#include "data/modSQL.h"
#include "support/TestFixture.h"

class TestCleanSql : public QObject
{
    Q_OBJECT
    TestFixture fx;

private slots:
    // Runs before every data row; dialectFollowsTheConnectionString relies on it to find
    // gintDBType back at 0.
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    void dialectFollowsTheConnectionString_data()
    {
        QTest::addColumn<QString>("connect");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("close");
        QTest::addColumn<QString>("deleteFrom");
        // With no Provider and no recognised driver the string falls to type 1: single-quote date
        // delimiters and an empty delete prefix.
        QTest::newRow("dsn only") << "DSN=Helpdesk;UID=a;PWD=b" << 1 << "'"
                                  << "'"
                                  << "";
        QTest::newRow("jet 4")
            << "Provider=Microsoft.Jet.OLEDB.4.0;Persist Security Info=False;Data Source=/d/x.mdb;"
               "Mode=ReadWrite"
            << 2 << "#"
            << "#"
            << "* FROM";
        QTest::newRow("jet 3.51")
            << "Provider=Microsoft.Jet.OLEDB.3.51;Persist Security Info=False;Data Source=/x.mdb" << 2 << "#"
            << "#"
            << "* FROM";
        QTest::newRow("oracle")
            << "Provider=MSDAORA.1;Password=p;User ID=u;Data Source=srv;Persist Security Info=True" << 4
            << "TO_DATE('"
            << "','MM-DD-YYYY')"
            << "FROM";
        QTest::newRow("mysql")
            << "DRIVER={MySQL ODBC 3.51 Driver};SERVER=h:3307;DATABASE=d;UID=u;PWD=p;OPTION=165932" << 5
            << "STR_TO_DATE('"
            << "','%m/%d/%Y')"
            << "FROM";
        QTest::newRow("mysql lower case")
            << "DRIVER=mysql odbc;SERVER=h;DATABASE=d;UID=u;PWD=p;OPTION=165932" << 5 << "STR_TO_DATE('"
            << "','%m/%d/%Y')"
            << "FROM";
        // A driver string with neither a Provider nor the lower-cased mysql marker gives type 3,
        // still quoting dates with single quotes.
        QTest::newRow("sql server") << "UID=;PWD=;DRIVER={SQL Server};SERVER=s;DATABASE=d;" << 3 << "'"
                                    << "'"
                                    << "FROM";
        // The stray ';' inside the path does not stop the Provider from being read, so the row
        // still gives type 2.
        QTest::newRow("unparsable string read as text")
            << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/a;b.mdb" << 2 << "#"
            << "#"
            << "* FROM";
    }

    void dialectFollowsTheConnectionString()
    {
        QFETCH(QString, connect);
        QFETCH(int, type);
        // Confirms that no earlier row leaked its dialect into this one.
        QCOMPARE(gintDBType, 0);
        gstrDBConnect = connect;
        // All four globals checked below come from gstrDBConnect alone.
        SetSQLGlobals();
        QCOMPARE(gintDBType, type);
        QTEST(gstrDateDelimOpen, "open");
        QTEST(gstrDateDelimClose, "close");
        QTEST(gvarDeleteFrom, "deleteFrom");
    }

    void cleanSqlByDialect_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        const QString employees =
            "SELECT EmployeeNo, FirstName+' '+LastName AS FullName FROM Employees WHERE "
            "Terminated = FALSE ORDER BY FirstName,LastName";
        // With no dialect chosen, CleanSQL returns an empty string whatever the query.
        QTest::newRow("not set") << 0 << "SELECT 1"
                                 << "";
        QTest::newRow("jet unchanged") << 2 << employees << employees;
        QTest::newRow("unnamed unchanged") << 1 << employees << employees;
        // Type 5 turns a '+' chain of texts into concat() and FALSE into 0; types 1 and 2 pass the
        // query through untouched.
        QTest::newRow("mysql select list") << 5 << employees
                                           << "SELECT EmployeeNo, concat(FirstName,' ',LastName) AS FullName "
                                              "FROM Employees WHERE Terminated = 0 "
                                              "ORDER BY FirstName,LastName";
        QTest::newRow("mysql trim stays outside")
            << 5 << "SELECT ID, Trim(FirstName + ' ' + LastName) AS N FROM UserNames"
            << "SELECT ID, trim(concat(FirstName , ' ' , LastName)) AS N FROM UserNames";
        // In the ORDER BY tail the pluses and the quoted separator are dropped: "LastName + ', ' +
        // FirstName" becomes "LastName , FirstName".
        QTest::newRow("mysql order by tail")
            << 5 << "SELECT ID, Name FROM Employees ORDER BY LastName + ', ' + FirstName"
            << "SELECT ID, Name FROM Employees ORDER BY LastName , FirstName";
        QTest::newRow("mysql brackets outside quotes only")
            << 5 << "SELECT [ID] FROM [UserNames] WHERE UserName = 'a[1];b'"
            << "SELECT ID FROM UserNames WHERE UserName = 'a[1];b'";
        // Only the bare True becomes -1; the 'True' inside the quoted login name is left alone.
        QTest::newRow("mysql login name with true")
            << 5 << "SELECT * FROM UserNames WHERE UserName = 'Trueman' AND IsActive = True"
            << "SELECT * FROM UserNames WHERE UserName = 'Trueman' AND IsActive = -1";
        // A '+' between an aggregate and a number is not a text chain, so no concat() is produced.
        QTest::newRow("mysql key draw stays arithmetic")
            << 5 << "SELECT MAX(TicketID) + 1 AS MaxID FROM Tickets;"
            << "SELECT MAX(TicketID) + 1 AS MaxID FROM Tickets;";
        // A quoted literal ending the chain is removed, which leaves the trailing blank after
        // LastName.
        QTest::newRow("mysql last element quoted") << 5 << "SELECT ID, Name FROM t ORDER BY LastName + ', '"
                                                   << "SELECT ID, Name FROM t ORDER BY LastName ";
        // Type 4 strips brackets and the final semicolon outside quotes only, so "'[x];'"
        // survives.
        QTest::newRow("oracle drops brackets and semicolons outside quotes")
            << 4 << "SELECT [a] FROM [t] WHERE b = '[x];';"
            << "SELECT a FROM t WHERE b = '[x];'";
    }

    void cleanSqlByDialect()
    {
        QFETCH(int, type);
        QFETCH(QString, sql);
        gintDBType = type;
        QTEST(CleanSQL(sql), "expected");
    }

    // Provider names are compared with their letter case: written otherwise they match no dialect, and
    // the program ends with the unexpected-error report.
    void unknownProviderEndsTheProgram_data()
    {
        QTest::addColumn<QString>("connect");
        QTest::newRow("jet 4 in lower case")
            << "Provider=microsoft.jet.oledb.4.0;Persist Security Info=False;Data Source=/d/x.mdb;"
               "Mode=ReadWrite";
        QTest::newRow("jet 3.51 in lower case")
            << "Provider=microsoft.jet.oledb.3.51;Persist Security Info=False;Data Source=/d/x.mdb";
        QTest::newRow("oracle in lower case")
            << "Provider=msdaora.1;Password=p;User ID=u;Data Source=srv;Persist Security Info=True";
        QTest::newRow("another provider") << "Provider=SQLOLEDB;Data Source=srv;Initial Catalog=d";
    }
    void unknownProviderEndsTheProgram()
    {
        QFETCH(QString, connect);
        gstrDBConnect = connect;
        try {
            SetSQLGlobals();
            QFAIL("the program went on");
        } catch (const ProgramEnded& e) {
            // The program's end is signalled by this exception; the report text is checked
            // afterwards from the recorded messages.
            QCOMPARE(e.cause, ExitCause::UnexpectedError);
        }
        // The report names the routine on its first line, followed by a newline.
        QVERIFY2(fx.fakes.messages->shown.first().text.startsWith("Unexpected Error in SetSQLGlobals\n"),
                 qPrintable(fx.fakes.messages->shown.first().text));
    }

    // Positions were 16-bit: a longer query ends the program, on the dialects that rewrite queries.
    void overlongQueryEndsTheProgram_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("mysql") << 5;
        QTest::newRow("oracle") << 4;
    }
    void overlongQueryEndsTheProgram()
    {
        QFETCH(int, type);
        gintDBType = type;
        // The prefix is 44 characters, so the query is 44 + 32767 + 1 = 32812 characters long,
        // past 32767.
        const QString sql = "SELECT ID FROM Tickets WHERE Description = '" + QString(32767, u'x') + "'";
        try {
            // The result is never used; only the throw matters.
            CleanSQL(sql);
            QFAIL("the program went on");
        } catch (const ProgramEnded& e) {
            QCOMPARE(e.cause, ExitCause::UnexpectedError);
        }
        QVERIFY(fx.fakes.messages->shown.first().text.startsWith("Unexpected Error in CleanSQL\n"));
    }
};

MARVOLAN_TEST_MAIN(TestCleanSql)
#include "test_cleansql.moc"
