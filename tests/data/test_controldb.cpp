/*
 * Tests the control database through three steps: DatabaseSetup::createControlDatabase creates it,
 * OpenControlDatabase reads its settings row into the program's globals, and rtnSaveINIData writes
 * groups of settings back. Each test builds a control file in the fixture's program directory,
 * runs the program's code, then checks the result through gdbControl or through raw, a separate
 * SQLite connection to the same file. Failures are checked with expectReport, which requires a
 * ProgramEnded exception and a shown message that names the failing routine. Most settings tests
 * run in both layouts: the scrambled INI table and the plain INIFile table.
 */
#include "common/AppGlobals.h"
#include "common/CommonUtilities.h"
#include "common/PrivateSettings.h"
#include "common/ScrambleText.h"
#include "data/DatabaseSetup.h"
#include "data/JetFunctions.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "support/TestFixture.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using DatabaseSetup::SettingsLayout;

// Qt Test runs each private slot as a test; each _data slot supplies rows to the slot of the same
// name, and init and cleanup give every row a fresh fixture.
class TestControlDb : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function and every data row, so no control file or global setting
    // carries over between cases.
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    void createsTheControlDatabase_data();
    void createsTheControlDatabase();
    void loadsEveryControlScript();
    void neverReplacesAFile();
    void readsTheSettingsRow_data();
    void readsTheSettingsRow();
    void prefersTheCfgFile();
    void plainLayoutWithoutLaterColumns();
    void secondLinkTakesTheDefault();
    void databaseItemWinsOverDataSource();
    void emptyOptionalValuesKeepTheField();
    void badSettingsEndTheProgram_data();
    void badSettingsEndTheProgram();
    void missingOrCorruptFileEndsTheProgram_data();
    void missingOrCorruptFileEndsTheProgram();
    void savesGroups_data();
    void savesGroups();
    void plainLayoutStaysForTheRun();
    void saveWithoutRowEndsTheProgram();
    void passwordStaysWithItsOwner_data();
    void passwordStaysWithItsOwner();

private:
    // Full path of the .CFG control file in the fixture's program directory; tests that create the
    // .mdb name instead exercise the fallback file.
    QString cfg() const { return fx.path("Marvolan.CFG"); }
    // Raw access to a control database file, beside the program's own connection.
    QVariant raw(const QString& file, const QString& sql, const QVariantList& binds = {}, bool* ok = nullptr);
    // Requires that call ends the program instead of returning, and that the first shown message
    // begins with the report header for location.
    void expectReport(const std::function<void()>& call, const QString& location);

    // Supplies the program directory, path(), setUp/tearDown and the fake message sink that
    // records shown messages.
    TestFixture fx;
};

// Gets its result by opening a private connection, running one statement and keeping only column 0
// of the first row; the result is an invalid QVariant when opening fails, the statement fails or
// no row comes back.
QVariant TestControlDb::raw(const QString& file, const QString& sql, const QVariantList& binds, bool* ok)
{
    // A fresh UUID name keeps addDatabase from replacing the program's connection or one left by
    // an earlier call.
    const QString name = "ctl-" + QUuid::createUuid().toString(QUuid::Id128);
    QVariant result;
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(file);
        db.setConnectOptions("QSQLITE_OPEN_READWRITE");
        if (db.open()) {
            JetFunctions::registerOn(db); // the file's text columns use the program's collation
            QSqlQuery q(db);
            q.prepare(sql);
            for (const auto& v : binds)
                q.addBindValue(v);
            // A failed statement is reported through ok rather than failing the test, so callers
            // can expect a missing table or column.
            done = q.exec();
            if (!done)
                qWarning() << q.lastError().text() << sql;
            if (done && q.next())
                result = q.value(0);
        }
        db.close();
    }
    // The connection is removed only after the inner scope has destroyed db, because Qt warns when
    // a connection is removed while a QSqlDatabase handle to it is still alive.
    QSqlDatabase::removeDatabase(name);
    // ok is also false when the file could not be opened, since done stays false.
    if (ok)
        *ok = done;
    return result;
}

void TestControlDb::expectReport(const std::function<void()>& call, const QString& location)
{
    // Only ProgramEnded is caught; any other exception leaves this helper and fails the test.
    try {
        call();
        QFAIL("the program went on");
    } catch (const ProgramEnded& e) {
        QCOMPARE(e.cause, ExitCause::UnexpectedError);
    }
    // The first shown message is the one checked, so any later message cannot satisfy the check.
    QVERIFY(!fx.fakes.messages->shown.isEmpty());
    const QString text = fx.fakes.messages->shown.first().text;
    QVERIFY2(text.startsWith("Unexpected Error in " + location + "\n"), qPrintable(text));
}

// The layout is passed as int and converted back with SettingsLayout(layout) in the test.
void TestControlDb::createsTheControlDatabase_data()
{
    QTest::addColumn<int>("layout");
    QTest::newRow("scrambled") << int(SettingsLayout::Scrambled);
    QTest::newRow("plain") << int(SettingsLayout::Plain);
}

void TestControlDb::createsTheControlDatabase()
{
    QFETCH(int, layout);
    DatabaseSetup::ControlOptions o;
    o.layout = SettingsLayout(layout);
    DatabaseSetup::createControlDatabase(cfg(), o);

    struct stat st
    {
    };
    // The new file must exist and be readable and writable by its owner only.
    QCOMPARE(::stat(QFile::encodeName(cfg()).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
    // No scratch file is left beside it.
    QCOMPARE(QDir(fx.programDir()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    const bool scrambled = SettingsLayout(layout) == SettingsLayout::Scrambled;
    bool ok = false;
    // Each layout has exactly one settings table: a query on the absent table fails and leaves ok
    // false, which shows that creation made only one of them.
    raw(cfg(), scrambled ? "SELECT COUNT(*) FROM INI" : "SELECT COUNT(*) FROM INIFile", {}, &ok);
    QVERIFY(ok);
    raw(cfg(), scrambled ? "SELECT COUNT(*) FROM INIFile" : "SELECT COUNT(*) FROM INI", {}, &ok);
    QVERIFY(!ok);

    // Providers: the file database and MySQL/MariaDB are offered, SQL Server and Oracle are not.
    QCOMPARE(raw(cfg(), "SELECT COUNT(*) FROM DataProviders").toInt(), 5);
    // Providers 2 and 5 are marked supported, and 3 and 4 are stored with IsSupported 0.
    for (int id : {2, 5})
        QVERIFY(raw(cfg(), "SELECT IsSupported FROM DataProviders WHERE ID = ?", {id}).toInt() != 0);
    for (int id : {3, 4})
        QCOMPARE(raw(cfg(), "SELECT IsSupported FROM DataProviders WHERE ID = ?", {id}).toInt(), 0);
    QVERIFY(raw(cfg(), "SELECT ProviderName FROM DataProviders WHERE ID = 5").toString().contains("MySQL"));
    // Provider 5 is stored under the same driver name the program uses, so a lookup by name
    // matches.
    QCOMPARE(raw(cfg(), "SELECT ProviderName FROM DataProviders WHERE ID = 5").toString(),
             QString(DatabaseSetup::kMySqlDriverName));
    // No provider row may have a missing or empty description.
    QCOMPARE(raw(cfg(), "SELECT COUNT(*) FROM DataProviders WHERE Description IS NULL OR Description = ''")
                 .toInt(),
             0);
    // The Reports table must exist, even when it is empty.
    raw(cfg(), "SELECT COUNT(*) FROM Reports", {}, &ok);
    QVERIFY(ok);

    // The new settings row opens: no main connection yet, this program's version.
    QCOMPARE(OpenControlDatabase(), 0);
    // The plain layout is what sets gblnUseINIFile; the scrambled layout leaves it false.
    QCOMPARE(gblnUseINIFile, !scrambled);
    QCOMPARE(gstrControlDBFile, cfg());
    QCOMPARE(gstrDBConnect, QString());
    // With no connection stored, the provider index is -1 rather than 0.
    QCOMPARE(glngProviderIndex, -1);
    QCOMPARE(gstrDBVersion, DatabaseSetup::programVersion());
    // Defaults of a new row: both switches 0, an update interval of 30 and no last-check date.
    QCOMPARE(gudtINI.Opt0, 0);
    QCOMPARE(gudtINI.Opt3, 0);
    QCOMPARE(gudtINI.Interval, 30);
    QVERIFY(!gudtINI.LastDate.isValid());
    QCOMPARE(gstrCompanyKey, QString("Marvolan")); // the name tables are set at the opening
    QVERIFY(fx.fakes.messages->shown.isEmpty());
}

void TestControlDb::loadsEveryControlScript()
{
    // Counts the INSERT statements per table across the control scripts and requires each table to
    // hold exactly that many rows, so a script that was skipped or loaded twice fails.
    DatabaseSetup::createControlDatabase(cfg());
    // Every script of db/control is loaded: each INSERT of a script is a row of its table.
    const QStringList scripts = DatabaseSetup::scriptsIn("control");
    // At least two scripts are needed for this to test loading of more than one file.
    QVERIFY(scripts.size() >= 2);
    QMap<QString, int> inserts;
    // The pattern is anchored at the statement start and captures the table name, so only
    // statements that begin with INSERT INTO are counted.
    static const QRegularExpression insertInto("^INSERT\\s+INTO\\s+(\\w+)",
                                               QRegularExpression::CaseInsensitiveOption);
    for (const QString& s : scripts) {
        QFile f(s);
        QVERIFY(f.open(QIODevice::ReadOnly));
        for (const QString& st : DatabaseSetup::splitStatements(QString::fromUtf8(f.readAll()))) {
            const auto m = insertInto.match(st);
            if (m.hasMatch())
                ++inserts[m.captured(1)];
        }
    }
    // The five provider INSERTs match the five DataProviders rows checked in
    // createsTheControlDatabase.
    QVERIFY(inserts.value("DataProviders") == 5);
    for (auto it = inserts.cbegin(); it != inserts.cend(); ++it)
        QCOMPARE(raw(cfg(), "SELECT COUNT(*) FROM " + it.key()).toInt(), it.value());
}

void TestControlDb::neverReplacesAFile()
{
    QFile f(cfg());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a database, but somebody's file");
    f.close();
    // An existing file that is not a database makes creation throw AppError, and its bytes stay
    // exactly as written.
    QVERIFY_THROWS_EXCEPTION(AppError, DatabaseSetup::createControlDatabase(cfg()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("not a database, but somebody's file"));
    // A folder that does not exist: nothing is made.
    QVERIFY_THROWS_EXCEPTION(AppError, DatabaseSetup::createControlDatabase(fx.path("no/such/Marvolan.CFG")));
    // Creating inside a missing folder throws as well, and leaves no folder behind.
    QVERIFY(!QFileInfo::exists(fx.path("no")));
}

void TestControlDb::readsTheSettingsRow_data()
{
    QTest::addColumn<int>("layout");
    QTest::newRow("scrambled") << int(SettingsLayout::Scrambled);
    QTest::newRow("plain") << int(SettingsLayout::Plain);
}

void TestControlDb::readsTheSettingsRow()
{
    QFETCH(int, layout);
    // The path holds ";", which also separates items of a connect string, so this checks that the
    // data source survives quoting.
    const QString mdb = fx.path("data;x/MarvolanDB.mdb");
    DatabaseSetup::ControlOptions o;
    o.layout = SettingsLayout(layout);
    o.providerIndex = 2;
    o.dbConnect = DatabaseSetup::sqliteConnectString(mdb);
    DatabaseSetup::createControlDatabase(cfg(), o);
    // Values stored in the scrambled layout are not readable in the file.
    if (o.layout == SettingsLayout::Scrambled) {
        // In the scrambled layout the stored connect string's text does not appear as is;
        // unscrambling it with arguments 1, 1 gives the original back.
        QVERIFY(!raw(cfg(), "SELECT Value07 FROM INI").toString().contains("Provider="));
        QCOMPARE(ScrambleText(raw(cfg(), "SELECT Value07 FROM INI").toString(), 1, 1), o.dbConnect);
    }

    QCOMPARE(OpenControlDatabase(), 0);
    QCOMPARE(gudtINI.dbConnect, o.dbConnect);
    QCOMPARE(gudtINI.ProviderIndex, 2);
    QCOMPARE(gstrDBConnect, o.dbConnect);
    QCOMPARE(glngProviderIndex, 2);
    QCOMPARE(gstrDBLocation, mdb); // the data source, quoted because it holds ";"
    // The row's second website is empty, so the global falls back to the module's default, while
    // gudtINI keeps the empty value.
    QCOMPARE(gstrWebsite2, modOpenControlDB::defaultWebsite2());
    QCOMPARE(gstrWebName2, QString("Vexal Enterprises"));
    QCOMPARE(gudtINI.WebSite2, QString()); // the row keeps what it held
    QCOMPARE(gudtINI.ProductFamily, QString("Marvolan"));
    // The control connection stays open after reading, and later queries use it.
    QVERIFY(gdbControl && gdbControl->isOpen());
    // The providers are read through the control connection.
    QCOMPARE(gdbControl->scalar("SELECT ProviderName FROM DataProviders WHERE ID = 5").toString(),
             QString(DatabaseSetup::kMySqlDriverName));
}

// With only the .mdb file present it is opened; once a .CFG file also exists, the next opening
// picks the .CFG, as the two different data sources show.
void TestControlDb::prefersTheCfgFile()
{
    DatabaseSetup::ControlOptions a;
    a.providerIndex = 2;
    a.dbConnect = DatabaseSetup::sqliteConnectString("/srv/a/MarvolanDB.mdb");
    DatabaseSetup::createControlDatabase(fx.path("Marvolan.mdb"), a);
    OpenControlDatabase();
    QCOMPARE(gstrControlDBFile, fx.path("Marvolan.mdb"));
    QCOMPARE(gstrDBLocation, QString("/srv/a/MarvolanDB.mdb"));

    DatabaseSetup::ControlOptions b = a;
    b.dbConnect = DatabaseSetup::sqliteConnectString("/srv/b/MarvolanDB.mdb");
    DatabaseSetup::createControlDatabase(cfg(), b);
    OpenControlDatabase();
    QCOMPARE(gstrControlDBFile, cfg());
    QCOMPARE(gstrDBLocation, QString("/srv/b/MarvolanDB.mdb"));
}

void TestControlDb::plainLayoutWithoutLaterColumns()
{
    DatabaseSetup::ControlOptions o;
    o.layout = SettingsLayout::Plain;
    DatabaseSetup::createControlDatabase(cfg(), o);
    bool ok = false;
    // Drops the three columns that follow LastDate; reading must accept a row without them.
    for (const char* c : {"WebSite2", "WebName2", "ProductFamily"}) {
        raw(cfg(), QString("ALTER TABLE INIFile DROP COLUMN ") + c, {}, &ok);
        QVERIFY(ok);
    }
    raw(cfg(), "UPDATE INIFile SET Opt0 = -1, Interval = 7, LastDate = '2026-02-27 13:05:00'", {}, &ok);
    QVERIFY(ok);
    // Set before opening to show that a field whose column is missing keeps its earlier value.
    gudtINI.ProductFamily = "kept";
    QCOMPARE(OpenControlDatabase(), 0);
    QCOMPARE(gudtINI.Opt0, -1);
    QCOMPARE(gudtINI.Interval, 7);
    // The stored text "2026-02-27 13:05:00" is parsed into a QDateTime of 27 February 2026, 13:05.
    QCOMPARE(gudtINI.LastDate, QDateTime(QDate(2026, 2, 27), QTime(13, 5)));
    QCOMPARE(gudtINI.ProductFamily, QString("kept"));
    // Without a WebSite2 column, the second link and its name fall back to the defaults.
    QCOMPARE(gstrWebsite2, modOpenControlDB::defaultWebsite2());
    QCOMPARE(gstrWebName2, QString("Vexal Enterprises"));

    // A column up to LastDate missing is not tolerated.
    fx.tearDown();
    // A fresh fixture gives an unchanged plain file for the second case.
    fx.setUp();
    DatabaseSetup::createControlDatabase(cfg(), o);
    // MDACVersion is one of the required columns, so reading must end the program.
    raw(cfg(), "ALTER TABLE INIFile DROP COLUMN MDACVersion");
    expectReport([] { OpenControlDatabase(); }, "OpenControlDatabase");
}

void TestControlDb::secondLinkTakesTheDefault()
{
    DatabaseSetup::createControlDatabase(cfg());
    // Writes v, scrambled with arguments 0, 1, into a numbered column; arg pads pos to two digits,
    // so 7 gives Value07 and 33 gives Value33.
    auto put = [&](int pos, const QString& v) {
        raw(cfg(), QString("UPDATE INI SET Value%1 = ?").arg(pos, 2, 10, QChar('0')),
            {ScrambleText(v, 0, 1)});
    };
    // Value33 is the second link's name, 13 the website, 14 its name and 15 the support e-mail, as
    // the checks below show.
    put(33, "Our Partner");
    put(13, "https://support.example.com/");
    put(14, "Support Pages");
    put(15, "help@example.com");
    OpenControlDatabase();
    // While Value32, the second website, is empty, the global keeps the default name even though
    // the row holds one.
    QCOMPARE(gstrWebName2, QString("Vexal Enterprises"));
    QCOMPARE(gudtINI.WebName2, QString("Our Partner"));
    QCOMPARE(gstrWebsite, QString("https://support.example.com/"));
    QCOMPARE(gstrWebName, QString("Support Pages"));
    QCOMPARE(gstrTechSupportEMail, QString("help@example.com"));

    // Once the second website is set, both the site and its name are taken from the row.
    put(32, "https://partner.example.org/");
    OpenControlDatabase();
    QCOMPARE(gstrWebsite2, QString("https://partner.example.org/"));
    QCOMPARE(gstrWebName2, QString("Our Partner"));
}

void TestControlDb::databaseItemWinsOverDataSource()
{
    DatabaseSetup::ControlOptions o;
    o.providerIndex = 5;
    // The connect string carries both a Data Source item and a MySQL string for database
    // "support".
    o.dbConnect = "Data Source=/srv/file.mdb;" +
                  DatabaseSetup::mysqlConnectString("db.example.com", 3307, "support", "desk", "pw");
    DatabaseSetup::createControlDatabase(cfg(), o);
    OpenControlDatabase();
    // The database item wins, so the location is "support" rather than the file path.
    QCOMPARE(gstrDBLocation, QString("support"));
    QCOMPARE(glngProviderIndex, 5);
}

void TestControlDb::emptyOptionalValuesKeepTheField()
{
    // A new row's empty provider, connection, date and website leave the values set below
    // unchanged.
    DatabaseSetup::createControlDatabase(cfg());
    gudtINI.ProviderIndex = 4;
    gudtINI.dbConnect = "kept connection";
    gudtINI.LastDate = QDateTime(QDate(2020, 1, 2), QTime(0, 0));
    gudtINI.Website = "kept site";
    gudtINI.Version = "old";
    OpenControlDatabase();
    QCOMPARE(gudtINI.ProviderIndex, 4);
    QCOMPARE(gudtINI.dbConnect, QString("kept connection"));
    QCOMPARE(gudtINI.LastDate, QDateTime(QDate(2020, 1, 2), QTime(0, 0)));
    QCOMPARE(gudtINI.Website, QString("kept site"));
    QCOMPARE(gudtINI.Version, DatabaseSetup::programVersion()); // read at every opening
    // The stored connection is the row's: an empty one means none.
    QCOMPARE(gstrDBConnect, QString("kept connection"));
    QCOMPARE(glngProviderIndex, 4);

    // A Null version keeps the field too.
    raw(cfg(), "UPDATE INI SET Value03 = NULL");
    gudtINI.Version = "9.99";
    OpenControlDatabase();
    QCOMPARE(gudtINI.Version, QString("9.99"));
}

void TestControlDb::badSettingsEndTheProgram_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QVariantList>("binds");
    // Each row breaks one part of the settings: a required value made empty or unparsable, the row
    // removed, a column dropped or the table dropped.
    QTest::newRow("empty interval") << "UPDATE INI SET Value17 = ''" << QVariantList{};
    QTest::newRow("empty e-mail switch") << "UPDATE INI SET Value08 = ''" << QVariantList{};
    QTest::newRow("empty update switch") << "UPDATE INI SET Value11 = ''" << QVariantList{};
    QTest::newRow("interval not a number")
        << "UPDATE INI SET Value17 = ?" << QVariantList{ScrambleText("7 days", 0, 1)};
    // The row expects an interval of 40000 to be rejected as out of range, not truncated.
    QTest::newRow("interval beyond 16 bits")
        << "UPDATE INI SET Value17 = ?" << QVariantList{ScrambleText("40000", 0, 1)};
    QTest::newRow("last date not a date")
        << "UPDATE INI SET Value18 = ?" << QVariantList{ScrambleText("soon", 0, 1)};
    QTest::newRow("provider not a number")
        << "UPDATE INI SET Value06 = ?" << QVariantList{ScrambleText("two", 0, 1)};
    QTest::newRow("no settings row") << "DELETE FROM INI" << QVariantList{};
    // Dropping the last value column leaves fewer columns than the reader requires.
    QTest::newRow("too few columns") << "ALTER TABLE INI DROP COLUMN Value34" << QVariantList{};
    QTest::newRow("no settings table") << "DROP TABLE INI" << QVariantList{};
}

void TestControlDb::badSettingsEndTheProgram()
{
    QFETCH(QString, statement);
    QFETCH(QVariantList, binds);
    DatabaseSetup::createControlDatabase(cfg());
    bool ok = false;
    raw(cfg(), statement, binds, &ok);
    QVERIFY(ok);
    QFile f(cfg());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file's bytes are captured before the failed opening, so any write made while reading
    // would show up below.
    const QByteArray bytes = f.readAll();
    f.close();
    expectReport([] { OpenControlDatabase(); }, "OpenControlDatabase");
    // Reading never writes.
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), bytes);
}

void TestControlDb::missingOrCorruptFileEndsTheProgram_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("activations"); // calls of the start-up's running-copy hook
    // An empty content means no file is written at all; both cases expect exactly one call of the
    // hook.
    QTest::newRow("missing") << QByteArray() << 1;
    QTest::newRow("not a database") << QByteArray(4096, 'x') << 1;
}

void TestControlDb::missingOrCorruptFileEndsTheProgram()
{
    QFETCH(QByteArray, content);
    QFETCH(int, activations);
    int activated = 0;
    // The hook is replaced with a counter so the test can see whether the running-copy hook is
    // called.
    modOpenControlDB::hooks().activatePrevInstance = [&] { ++activated; };
    if (!content.isEmpty()) {
        QFile f(cfg());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    expectReport([] { OpenControlDatabase(); }, "OpenControlDatabase");
    // A file that will not open may be held by a running copy: the start-up's hook brings it forward.
    QCOMPARE(activated, activations);
    // Nothing was created in the program directory but the log, and a corrupt file is left as it was.
    const QStringList files = QDir(fx.programDir()).entryList(QDir::Files);
    if (content.isEmpty()) {
        // When nothing exists, neither the .CFG nor the .mdb name may be created by the failed
        // opening.
        QVERIFY2(!files.contains("Marvolan.CFG") && !files.contains("Marvolan.mdb"),
                 qPrintable(files.join(",")));
    } else {
        QFile f(cfg());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
    }
    const QString shown = fx.fakes.messages->shown.first().text;
    // The message names the .mdb path when no file exists, and the .CFG path when a corrupt .CFG
    // is present.
    QVERIFY2(shown.contains("The control database \"" +
                            fx.path(content.isEmpty() ? "Marvolan.mdb" : "Marvolan.CFG") +
                            "\" cannot be opened"),
             qPrintable(shown));
}

void TestControlDb::savesGroups_data()
{
    QTest::addColumn<int>("layout");
    QTest::newRow("scrambled") << int(SettingsLayout::Scrambled);
    QTest::newRow("plain") << int(SettingsLayout::Plain);
}

void TestControlDb::savesGroups()
{
    QFETCH(int, layout);
    DatabaseSetup::ControlOptions o;
    o.layout = SettingsLayout(layout);
    DatabaseSetup::createControlDatabase(cfg(), o);
    OpenControlDatabase();

    // Reads the whole settings row as name=value strings through the program's own connection, so
    // it reflects what the saves wrote.
    auto snapshot = [&] {
        const QString table = o.layout == SettingsLayout::Plain ? "INIFile" : "INI";
        QSqlDatabase db = gdbControl->database();
        QSqlQuery q(db);
        q.exec("SELECT * FROM " + table);
        q.next();
        QStringList vals;
        for (int i = 0; i < q.record().count(); ++i)
            vals << q.record().fieldName(i) + "=" + q.value(i).toString();
        return vals;
    };
    const QStringList initial = snapshot();

    // Groups are whole values: 3 and 2 with index 5 write nothing.
    gudtINI.Opt0 = -1;
    gudtINI.Opt3 = -1;
    gudtINI.Interval = 99;
    // Each of these calls returns 0, yet the row must still equal the initial snapshot even though
    // Opt0, Opt3 and Interval were changed in memory.
    QCOMPARE(rtnSaveINIData(3, 0), 0);
    QCOMPARE(rtnSaveINIData(2, 5), 0);
    QCOMPARE(rtnSaveINIData(7, 0), 0);
    QCOMPARE(snapshot(), initial);

    // Group 2 index 0: only the e-mail switch.
    QCOMPARE(rtnSaveINIData(INISaveGroup::Flag, 0), 0);
    if (o.layout == SettingsLayout::Scrambled)
        QCOMPARE(raw(cfg(), "SELECT Value08 FROM INI").toString(), ScrambleText("-1", 0, 1));
    else
        QCOMPARE(raw(cfg(), "SELECT Opt0 FROM INIFile").toInt(), -1);

    gudtINI.ProviderIndex = 5;
    // The password holds ";" to check that it survives being stored and parsed back.
    gudtINI.dbConnect = DatabaseSetup::mysqlConnectString("db.example.com", 3306, "support", "desk", "p;w");
    QCOMPARE(rtnSaveINIData(INISaveGroup::Connection, 0), 0);
    gudtINI.LastDate = QDateTime(QDate(2026, 3, 1), QTime(17, 45, 10));
    QCOMPARE(rtnSaveINIData(INISaveGroup::UpdateCheck, 0), 0);
    gudtINI.Website = "https://a.example/";
    gudtINI.WebName = "A";
    gudtINI.TechSupportEmail = "s@example.com";
    QCOMPARE(rtnSaveINIData(INISaveGroup::WebLinks, 0), 0);
    if (o.layout == SettingsLayout::Scrambled) // the date's one fixed text form
        QCOMPARE(ScrambleText(raw(cfg(), "SELECT Value18 FROM INI").toString(), 1, 1),
                 QString("2026-03-01 17:45:10"));

    // The next opening reads back what was saved, and only that.
    gudtINI = INISettings();
    OpenControlDatabase();
    QCOMPARE(gudtINI.Opt0, -1);
    // Opt3 was set to -1 but no save wrote it, so the file still gives 0.
    QCOMPARE(gudtINI.Opt3, 0);
    // Interval 99 was not written by the ignored calls at the top, so it comes back through one of
    // the later group saves.
    QCOMPARE(gudtINI.Interval, 99);
    QCOMPARE(glngProviderIndex, 5);
    QCOMPARE(gstrDBConnect,
             DatabaseSetup::mysqlConnectString("db.example.com", 3306, "support", "desk", "p;w"));
    // The location is read back from the database item of the saved MySQL string.
    QCOMPARE(gstrDBLocation, QString("support"));
    QCOMPARE(gudtINI.LastDate, QDateTime(QDate(2026, 3, 1), QTime(17, 45, 10)));
    QCOMPARE(gstrWebsite, QString("https://a.example/"));
    QCOMPARE(gstrWebName, QString("A"));
    QCOMPARE(gstrTechSupportEMail, QString("s@example.com"));
    QVERIFY(fx.fakes.messages->shown.isEmpty());
}

void TestControlDb::plainLayoutStaysForTheRun()
{
    DatabaseSetup::ControlOptions plain;
    plain.layout = SettingsLayout::Plain;
    // The first control file of the run uses the plain layout.
    DatabaseSetup::createControlDatabase(fx.path("Marvolan.mdb"), plain);
    OpenControlDatabase();
    QVERIFY(gblnUseINIFile);

    // A later control database that has both tables is still read and written in the plain layout.
    DatabaseSetup::createControlDatabase(cfg());
    bool ok = false;
    // Adds an INIFile table to a scrambled file, so that the file has both tables.
    raw(cfg(),
        "CREATE TABLE INIFile (Version TEXT, ProviderIndex INTEGER, dbConnect TEXT, Opt0 INTEGER, Opt3 "
        "INTEGER, Website TEXT, WebName TEXT, TechSupportEmail TEXT, MDACVersion TEXT, Interval INTEGER, "
        "LastDate TEXT)",
        {}, &ok);
    QVERIFY(ok);
    raw(cfg(), "INSERT INTO INIFile (Version, Opt0, Opt3, Interval) VALUES ('7.00.0000', 0, 0, 3)", {}, &ok);
    QVERIFY(ok);
    OpenControlDatabase();
    QVERIFY(gblnUseINIFile);
    // The version comes from INIFile, which shows that the plain table is the one being read.
    QCOMPARE(gstrDBVersion, QString("7.00.0000"));
    gudtINI.Opt0 = -1;
    rtnSaveINIData(INISaveGroup::Flag, 0);
    // The save goes to INIFile, and the INI table's e-mail switch keeps its scrambled "0".
    QCOMPARE(raw(cfg(), "SELECT Opt0 FROM INIFile").toInt(), -1);
    QCOMPARE(raw(cfg(), "SELECT Value08 FROM INI").toString(), ScrambleText("0", 0, 1));
}

void TestControlDb::saveWithoutRowEndsTheProgram()
{
    DatabaseSetup::createControlDatabase(cfg());
    OpenControlDatabase();
    // The row is deleted through the program's own connection, so the save that follows finds no
    // row to update.
    QVERIFY(gdbControl->database().exec("DELETE FROM INI").lastError().type() == QSqlError::NoError);
    gudtINI.Opt0 = -1;
    // The reported location includes the module name as well as the routine.
    expectReport([] { rtnSaveINIData(INISaveGroup::Flag, 0); }, "modOpenControlDB:rtnSaveINIData");
}

// A password typed into the database selection stays readable by its owner only: in a control database
// of the user's own folder made 0600 first, else (a shared program folder: another owner, or writable by
// others) in the user's private settings, the shared control database keeping the connection without it.
void TestControlDb::passwordStaysWithItsOwner_data()
{
    QTest::addColumn<QString>("folderMode");
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<bool>("inControlFile");
    // Only a folder of the current user that others cannot write keeps the password in the control
    // file.
    QTest::newRow("own folder") << "0755" << false << true;
    QTest::newRow("group-writable folder") << "0775" << false << false;
    QTest::newRow("world-writable folder") << "0777" << false << false;
    QTest::newRow("another account's folder") << "0755" << true << false;
}

void TestControlDb::passwordStaysWithItsOwner()
{
    QFETCH(QString, folderMode);
    QFETCH(bool, otherOwner);
    QFETCH(bool, inControlFile);
    // A separate subfolder lets the test change its mode and owner without affecting the fixture's
    // own directory.
    const QString dir = fx.path("program/");
    QVERIFY(QDir().mkpath(dir));
    const QString file = dir + "Marvolan.CFG";
    DatabaseSetup::createControlDatabase(file);
    // As a copy left on a share: readable by everyone.
    QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    // The mode text is parsed as octal, so "0775" becomes 0775.
    QCOMPARE(::chmod(QFile::encodeName(dir).constData(), mode_t(folderMode.toUInt(nullptr, 8))), 0);
    if (otherOwner) {
        if (::geteuid() != 0)
            QSKIP("a folder of another account needs root to hand the folder over (chown); the case runs "
                  "as root in CI");
        const passwd* nobody = ::getpwnam("nobody");
        // Uses uid 65534 when no account named "nobody" exists.
        const uid_t other = nobody ? nobody->pw_uid : 65534;
        QCOMPARE(::chown(QFile::encodeName(dir).constData(), other, gid_t(-1)), 0);
        QCOMPARE(::chown(QFile::encodeName(file).constData(), other, gid_t(-1)), 0);
    }
    // Points the program at the subfolder, so its control file is the one opened.
    gstrAppPath = dir;
    OpenControlDatabase();
    const QString password = "s3cret;pw";
    const QString connect =
        DatabaseSetup::mysqlConnectString("db.example.com", 3306, "support", "desk", password);
    gudtINI.ProviderIndex = 5;
    gudtINI.dbConnect = connect;
    QCOMPARE(rtnSaveINIData(INISaveGroup::Connection, 0), 0);

    // Unscrambles the stored connection with arguments 1, 1 before parsing it.
    const QString stored = ScrambleText(raw(file, "SELECT Value07 FROM INI").toString(), 1, 1);
    // Host and port are stored together, giving "db.example.com:3306".
    QCOMPARE(ParseDBConnect(stored, "SERVER="), QString("db.example.com:3306"));
    // The password is missing from the control file whenever the folder is shared.
    QCOMPARE(ParseDBConnect(stored, "PWD="), inControlFile ? password : QString());
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
    if (inControlFile) {
        // The control file was made 0600 from 0644, and no private settings file was created.
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        QVERIFY(!QFileInfo::exists(PrivateSettings::file()));
    } else {
        // The private settings file belongs to the current user with mode 0600, and its folder has
        // mode 0700.
        QCOMPARE(::stat(QFile::encodeName(PrivateSettings::file()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        QCOMPARE(st.st_uid, ::geteuid());
        QCOMPARE(
            ::stat(QFile::encodeName(QFileInfo(PrivateSettings::file()).absolutePath()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
    }

    // The next start reads the whole connection back, whichever place kept the password.
    modOpenControlDB::reset();
    gstrAppPath = dir;
    QCOMPARE(OpenControlDatabase(), 0);
    QCOMPARE(ParseDBConnect(gstrDBConnect, "PWD="), password);
    QCOMPARE(ParseDBConnect(gstrDBConnect, "UID="), QString("desk"));
    if (otherOwner) // the fixture removes its folder
        QCOMPARE(::chown(QFile::encodeName(dir).constData(), ::geteuid(), gid_t(-1)), 0);
}

// The class is declared with Q_OBJECT in this source file, so its moc output is included at the
// end.
MARVOLAN_TEST_MAIN(TestControlDb)
#include "test_controldb.moc"
