#include "BuildInfo.h"
#include "common/AppError.h"
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/PasswordHash.h"
#include "data/DatabaseSetup.h"
#include "data/DbConnection.h"
#include "data/FileLayout.h"
#include "data/JetFunctions.h"
#include "data/ReadConnection.h"
#include "data/TextWeights.h"
#include "data/modDatabase.h"
#include "data/modDatabaseStatus.h"
#include "data/modOpenControlDB.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <atomic>
#include <chrono>
#include <sqlite3.h>
#include <thread>
#include <vector>

// The case-insensitive text order of SQLite files: the server's own weights, a collation of the
// program's own name that leaves SQLite's NOCASE to other programs, and the move of older files to it.
class TestCollation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { PasswordHash::setFastHashing(true); }
    void init() { fx.setUp(); }
    void cleanup()
    {
        tdb.drop();
        fx.tearDown();
    }

    void planeWeighsAsTheServer();
    void orderAndEquality_data();
    void orderAndEquality();
    void koreanUserNamesAreDistinct_data();
    void koreanUserNamesAreDistinct();
    void olderCopyWritingTheSharedFile();
    void readOnlyOpens();
    void moveThatFailsLeavesTheFile();
    void laterLayoutIsRefused();
    void copiesOpeningWhileTheFileMoves();
    void lastVersionFileKeepsItsOrder_data();
    void lastVersionFileKeepsItsOrder();
    void layoutReadAgainUnderTheWriteLock();
    void reportConnectionMovesNothing();
    void moveRaisesTheStoredVersion_data();
    void moveRaisesTheStoredVersion();
    void lastVersionCopyIsSentToTheUpdate();

private:
    TestFixture fx;
    TestDatabase tdb;
};

namespace {

// A check connection of its own on a file, with the program's functions and collation.
class CheckDb
{
public:
    explicit CheckDb(const QString& file) : m_name("check-" + QUuid::createUuid().toString(QUuid::Id128))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", m_name);
        db.setDatabaseName(file);
        if (db.open())
            JetFunctions::registerOn(db);
    }
    ~CheckDb()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    QVariant scalar(const QString& sql, const QVariantList& binds = {})
    {
        QSqlDatabase d = db();
        return sqlScalar(d, sql, binds);
    }

private:
    QString m_name;
};

// A file as an earlier version of the program made it: the schema's case-insensitive columns under
// SQLite's own NOCASE, no layout number. Written through the plain engine, as that copy did.
bool makeOlderFile(const QString& file, QString* error)
{
    QFile f(":/db/main/sqlite/01_tables.sql");
    if (!f.open(QIODevice::ReadOnly)) {
        *error = "no schema resource";
        return false;
    }
    QByteArray sql = f.readAll();
    sql.replace("MARVOLAN_GENERAL_CI", "NOCASE");
    sql += "\nINSERT INTO INIFile (ProgramName, Version) VALUES ('Marvolan', '1.00.0001');"
           "\nINSERT INTO Employees (EmployeeNo, LastName, FirstName) VALUES (1, 'Zander', 'A'),"
           " (2, 'Ezra', 'B'), (3, 'abbott', 'C');";
    sqlite3* h = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(file).constData(), &h,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
    char* msg = nullptr;
    ok = ok && sqlite3_exec(h, sql.constData(), nullptr, nullptr, &msg) == SQLITE_OK;
    if (!ok)
        *error = QString::fromUtf8(msg ? msg : sqlite3_errmsg(h));
    sqlite3_free(msg);
    sqlite3_close(h);
    return ok;
}

// The order the copy before the move wrote its files in, under NOCASE: a letter weighs as its base letter
// (canonical decomposition) in upper case, sharp s as "S", past the plane as U+FFFD, trailing blanks
// ignored. Made here on its own, so that the fixture does not borrow what it checks.
int lastVersionOrder(void*, int na, const void* va, int nb, const void* vb)
{
    static const std::vector<quint16> weights = [] {
        std::vector<quint16> w(0x10000);
        for (uint c = 0; c < 0x10000; ++c) {
            char32_t base = c;
            for (int depth = 0; depth < 4; ++depth) {
                const QChar ch{char16_t(base)};
                if (ch.isSurrogate() || ch.decompositionTag() != QChar::Canonical)
                    break;
                base = ch.decomposition().at(0).unicode();
            }
            w[c] = quint16(QChar::toUpper(base));
        }
        w[0x00DF] = 'S';
        return w;
    }();
    const auto text = [](const void* p, int n) {
        QString t = QString::fromUtf8(static_cast<const char*>(p), n);
        while (t.endsWith(u' '))
            t.chop(1);
        QList<quint16> out;
        for (const char32_t c : t.toUcs4())
            out << (c < 0x10000 ? weights[c] : quint16(0xFFFD));
        return out;
    };
    const QList<quint16> a = text(va, na), b = text(vb, nb);
    for (qsizetype i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// A file as the copy before the move wrote it: the schema's case-insensitive columns under NOCASE, that
// copy's order registered as NOCASE while the rows went in, and its mark; no layout number.
bool makeLastVersionFile(const QString& file, const QStringList& lastNames, const QStringList& userNames,
                         QString* error)
{
    QFile f(":/db/main/sqlite/01_tables.sql");
    if (!f.open(QIODevice::ReadOnly)) {
        *error = "no schema resource";
        return false;
    }
    QByteArray sql = f.readAll();
    sql.replace("MARVOLAN_GENERAL_CI", "NOCASE");
    // INIFile's keys in an order SQLite's NOCASE does not share ('_' before letters or after them).
    sql += "\nINSERT INTO INIFile (ProgramName, Version) VALUES ('Marvolan', '1.00.0001'), ('A_1', NULL),"
           " ('AB', NULL), ('a[', NULL), ('Az', NULL);";
    sql += QStringLiteral("\nPRAGMA application_id = %1;").arg(FileLayout::TextOrderMark).toUtf8();
    sqlite3* h = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(file).constData(), &h,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
              sqlite3_create_collation_v2(h, "NOCASE", SQLITE_UTF8, nullptr, lastVersionOrder, nullptr) ==
                  SQLITE_OK;
    char* msg = nullptr;
    ok = ok && sqlite3_exec(h, sql.constData(), nullptr, nullptr, &msg) == SQLITE_OK;
    const auto insert = [&](const char* statement, const QStringList& values) {
        for (int i = 0; ok && i < values.size(); ++i) {
            sqlite3_stmt* st = nullptr;
            const QByteArray v = values.at(i).toUtf8();
            ok = sqlite3_prepare_v2(h, statement, -1, &st, nullptr) == SQLITE_OK &&
                 sqlite3_bind_int(st, 1, i + 1) == SQLITE_OK &&
                 sqlite3_bind_text(st, 2, v.constData(), int(v.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
                 sqlite3_step(st) == SQLITE_DONE;
            sqlite3_finalize(st);
        }
    };
    insert("INSERT INTO Employees (EmployeeNo, LastName) VALUES (?, ?)", lastNames);
    insert("INSERT INTO UserNames (ID, UserName) VALUES (?, ?)", userNames);
    if (!ok)
        *error = QString::fromUtf8(msg ? msg : sqlite3_errmsg(h));
    sqlite3_free(msg);
    sqlite3_close(h);
    return ok;
}

// Every stored name and its case variants give the same rows by index as by a full scan, and the file's
// indexes hold what its tables hold. Empty when all agree; what disagrees otherwise.
QStringList indexAgainstScan(const QSqlDatabase& db)
{
    QStringList wrong;
    QSqlQuery q(db);
    if (!q.exec("PRAGMA integrity_check") || !q.next() || q.value(0).toString() != "ok")
        wrong << "integrity: " + q.value(0).toString() + q.lastError().text();
    q.finish();
    const struct
    {
        const char* table;
        const char* key;
        const char* column;
    } columns[] = {{"Employees", "EmployeeNo", "LastName"},
                   {"UserNames", "ID", "UserName"},
                   {"INIFile", "ProgramName", "ProgramName"}};
    for (const auto& c : columns) {
        QStringList names;
        if (!q.exec(QStringLiteral("SELECT %1 FROM %2").arg(c.column, c.table))) {
            wrong << q.lastError().text();
            continue;
        }
        while (q.next())
            names << q.value(0).toString();
        q.finish();
        const auto rows = [&](const QString& name, bool scan) {
            QSqlQuery r(db);
            r.prepare(QStringLiteral("SELECT group_concat(k) FROM (SELECT %1 AS k FROM %2%3 WHERE %4 = ? "
                                     "ORDER BY %1)")
                          .arg(c.key, c.table, scan ? " NOT INDEXED" : "", c.column));
            r.addBindValue(name);
            return r.exec() && r.next() ? r.value(0).toString() : "error: " + r.lastError().text();
        };
        for (const QString& stored : names)
            for (const QString& name : {stored, stored.toLower(), stored.toUpper()})
                if (rows(name, false) != rows(name, true))
                    wrong << QStringLiteral("%1 '%2': %3 by index, %4 by scan")
                                 .arg(c.table, name, rows(name, false), rows(name, true));
    }
    return wrong;
}

// A copy that knows only SQLite's own NOCASE: the sqlite3 tool, another program, an older copy.
struct PlainCopy
{
    sqlite3* h = nullptr;
    explicit PlainCopy(const QString& file, int flags = SQLITE_OPEN_READWRITE)
    {
        sqlite3_open_v2(QFile::encodeName(file).constData(), &h, flags, nullptr);
        sqlite3_busy_timeout(h, 5000);
    }
    ~PlainCopy() { sqlite3_close(h); }
    // SQLITE_OK or the engine's message.
    QString exec(const char* sql)
    {
        char* msg = nullptr;
        const int rc = sqlite3_exec(h, sql, nullptr, nullptr, &msg);
        const QString out = rc == SQLITE_OK ? QStringLiteral("ok") : QString::fromUtf8(msg ? msg : "error");
        sqlite3_free(msg);
        return out;
    }
    QString text(const char* sql)
    {
        sqlite3_stmt* st = nullptr;
        QString out;
        if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) != SQLITE_OK)
            return QString::fromUtf8(sqlite3_errmsg(h));
        if (sqlite3_step(st) == SQLITE_ROW)
            out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return out;
    }
};

// The import's way of opening a file: read-only.
QString readOnly(QString connectString)
{
    return connectString.replace("Mode=ReadWrite", "Mode=Read");
}

QString userVersionOf(const QString& file)
{
    PlainCopy c(file, SQLITE_OPEN_READONLY);
    return c.text("PRAGMA user_version");
}

// Names of every row whose LastName equals name, through the index and by a full scan.
QString lookup(CheckDb& db, const QString& name, bool fullScan)
{
    QSqlQuery q(db.db());
    q.prepare(QStringLiteral("SELECT group_concat(EmployeeNo) FROM (SELECT EmployeeNo FROM Employees%1 "
                             "WHERE LastName = ? ORDER BY EmployeeNo)")
                  .arg(fullScan ? " NOT INDEXED" : ""));
    q.addBindValue(name);
    if (!q.exec() || !q.next())
        return "error: " + q.lastError().text();
    return q.value(0).toString();
}

} // namespace

// Every code point of the plane weighs as the server weighs it, and past the plane as U+FFFD.
void TestCollation::planeWeighsAsTheServer()
{
    MARVOLAN_REQUIRE_MARIADB();
    tdb.createEmpty(TestDatabase::MariaDB, fx);
    QSqlDatabase db = tdb.open();
    QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
    QString digits = "(SELECT 0 d";
    for (int i = 1; i < 16; ++i)
        digits += QStringLiteral(" UNION ALL SELECT %1").arg(i);
    digits += ")";
    const auto weight = [](const QString& cp) {
        return QStringLiteral("CONV(HEX(WEIGHT_STRING(CONVERT(CHAR(%1 USING utf32) USING utf8mb4) COLLATE "
                              "utf8mb4_general_ci)), 16, 10)")
            .arg(cp);
    };
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QVERIFY2(q.exec(QStringLiteral("SELECT cp, %1 FROM (SELECT a.d * 4096 + b.d * 256 + c.d * 16 + e.d AS cp "
                                   "FROM %2 a, %2 b, %2 c, %2 e) t ORDER BY cp")
                        .arg(weight("cp"), digits)),
             qPrintable(q.lastError().text()));
    const quint16* plane = TextWeights::plane();
    int rows = 0;
    QStringList differ;
    while (q.next()) {
        const uint cp = q.value(0).toUInt();
        const uint server = q.value(1).toUInt();
        if (plane[cp] != server && differ.size() < 10)
            differ << QStringLiteral("U+%1: %2 against the server's %3")
                          .arg(cp, 4, 16, QLatin1Char('0'))
                          .arg(plane[cp], 4, 16, QLatin1Char('0'))
                          .arg(server, 4, 16, QLatin1Char('0'));
        ++rows;
    }
    QCOMPARE(rows, 0x10000);
    QVERIFY2(differ.isEmpty(), qPrintable(differ.join("; ")));
    for (const char32_t cp : {char32_t(0x10000), char32_t(0x1F600), char32_t(0x10FFFF)}) {
        QVERIFY(q.exec(QStringLiteral("SELECT %1").arg(weight(QString::number(uint(cp))))) && q.next());
        QCOMPARE(uint(TextWeights::weight(cp)), q.value(0).toUInt());
    }
}

void TestCollation::orderAndEquality_data()
{
    TestDatabase::addEngineData();
}

// Pairs of texts compare alike in a case-insensitive column of either engine: -1, 0 or 1 for a against b.
void TestCollation::orderAndEquality()
{
    QFETCH(int, engine);
    MARVOLAN_REQUIRE_ENGINE(engine);
    const struct
    {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        // Hangul syllables weigh as themselves, not as their first consonant.
        {"강", "고", -1},
        {"고", "김", -1},
        {"강", "ㄱ", 1},
        // The short I and voiced kana are letters of their own.
        {"Й", "И", 1},
        {"й", "Й", 0},
        {"が", "か", 1},
        {"ガ", "カ", 1},
        // Sharp s weighs as S, not as SS.
        {"Weiß", "Weis", 0},
        {"Weiß", "Weiss", -1},
        {"Weiß", "Weiz", -1},
        // Case and accents folded; trailing blanks do not count, the shorter text is padded with them.
        {"Éric", "eric", 0},
        {"Ezra  ", "ezra", 0},
        {"a\t", "a", -1},
        // Past the plane every character weighs alike.
        {"😀", "𝒜", 0},
    };
    const auto conn = DbConnection::open(tdb.createMain(TestDatabase::Engine(engine), fx));
    QStringList wrong;
    for (const auto& c : cases) {
        const QString a = QString::fromUtf8(c.a);
        const QString b = QString::fromUtf8(c.b);
        conn->execute("DELETE FROM Employees");
        conn->execute("INSERT INTO Employees (EmployeeNo, LastName) VALUES (1, ?), (2, ?)", {a, b});
        const int less = conn->scalar("SELECT COUNT(*) FROM Employees x, Employees y WHERE x.EmployeeNo = 1 "
                                      "AND y.EmployeeNo = 2 AND x.LastName < y.LastName")
                             .toInt();
        const int same = conn->scalar("SELECT COUNT(*) FROM Employees WHERE LastName = ?", {a}).toInt();
        const int order = less == 1 ? -1 : same == 2 ? 0 : 1;
        if (order != c.order)
            wrong << QStringLiteral("%1 against %2: %3").arg(a, b).arg(order);
        if (engine == TestDatabase::SQLite && qBound(-1, JetFunctions::compareText(a, b), 1) != c.order)
            wrong << QStringLiteral("%1 against %2 outside SQL").arg(a, b);
    }
    conn->close();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
}

void TestCollation::koreanUserNamesAreDistinct_data()
{
    TestDatabase::addEngineData();
}

// The unique user names take 강민수 and 김민수 on both engines; "Éric" and "eric" remain one name.
void TestCollation::koreanUserNamesAreDistinct()
{
    QFETCH(int, engine);
    MARVOLAN_REQUIRE_ENGINE(engine);
    const auto conn = DbConnection::open(tdb.createMain(TestDatabase::Engine(engine), fx));
    const auto added = [&](int id, const char* name) {
        try {
            conn->execute("INSERT INTO UserNames (ID, UserName) VALUES (?, ?)",
                          {id, QString::fromUtf8(name)});
            return QStringLiteral("added");
        } catch (const AppError& e) {
            return e.text;
        }
    };
    QCOMPARE(added(901, "강민수"), QString("added"));
    QCOMPARE(added(902, "김민수"), QString("added"));
    QCOMPARE(added(903, "Éric"), QString("added"));
    QVERIFY(added(904, "eric") != "added");
    QCOMPARE(conn->scalar("SELECT COUNT(*) FROM UserNames WHERE ID > 900").toInt(), 3);
    conn->close();
}

// A file an earlier version made is moved when the program opens it; a copy that knows only SQLite's
// NOCASE then refuses the moved columns instead of writing rows the index cannot find, reads the version
// row it is sent to the update by, and the file stays whole.
void TestCollation::olderCopyWritingTheSharedFile()
{
    const QString file = fx.path("MarvolanDB.mdb");
    QString error;
    QVERIFY2(makeOlderFile(file, &error), qPrintable(error));
    const auto conn = DbConnection::open(DatabaseSetup::sqliteConnectString(file));
    QString written, versionRead, versionWritten, schema;
    {
        PlainCopy older(file);
        written =
            older.exec("INSERT INTO Employees (EmployeeNo, LastName) VALUES (10, 'Éric'), (11, 'EZRA')");
        schema = older.text("SELECT sql FROM sqlite_master WHERE name = 'Employees'");
        versionRead = older.text("SELECT Version FROM INIFile WHERE ProgramName = 'MARVOLAN'");
        versionWritten =
            older.exec("UPDATE INIFile SET Version = '1.00.0002' WHERE ProgramName = 'marvolan'");
    }
    conn->execute("INSERT INTO Employees (EmployeeNo, LastName) VALUES (20, ?), (21, ?), (22, ?)",
                  {QString::fromUtf8("Éric"), QString::fromUtf8("ezra"), QString::fromUtf8("Weiß")});
    conn->close();

    CheckDb check(file);
    QCOMPARE(check.scalar("PRAGMA integrity_check").toString(), QString("ok"));
    QSqlQuery plan(check.db());
    QVERIFY(plan.exec("EXPLAIN QUERY PLAN SELECT EmployeeNo FROM Employees WHERE LastName = 'x'"));
    QString planText;
    while (plan.next())
        planText += plan.value(3).toString();
    QVERIFY2(planText.contains("EmployeesName"), qPrintable(planText));
    const struct
    {
        const char* name;
        const char* rows;
    } lookups[] = {{"eric", "20"}, {"Ezra", "2,21"}, {"ABBOTT", "3"}, {"weis", "22"}, {"Zander", "1"}};
    for (const auto& l : lookups) {
        const QString name = QString::fromUtf8(l.name);
        QCOMPARE(lookup(check, name, false), lookup(check, name, true));
        QCOMPARE(lookup(check, name, true), QString(l.rows));
    }
    QCOMPARE(check
                 .scalar("SELECT COUNT(*) FROM sqlite_master WHERE sql LIKE '%NOCASE%' AND tbl_name <> "
                         "'INIFile'")
                 .toInt(),
             0);
    // The older copy's write was refused; it still read and wrote the version row.
    QVERIFY2(written.contains("no such collation sequence"), qPrintable(written));
    QVERIFY(schema.contains(JetFunctions::TextCollation));
    QCOMPARE(versionRead, DatabaseSetup::programVersion());
    QCOMPARE(versionWritten, QString("ok"));
    QCOMPARE(userVersionOf(file), QString::number(FileLayout::TextOrderVersion));
}

// A read-only open (the import's) orders a moved file by the registered order and reads a file not yet
// moved without moving it.
void TestCollation::readOnlyOpens()
{
    const QString older = fx.path("older.mdb");
    QString error;
    QVERIFY2(makeOlderFile(older, &error), qPrintable(error));
    {
        const auto conn = DbConnection::open(readOnly(DatabaseSetup::sqliteConnectString(older)));
        QCOMPARE(conn->scalar("SELECT COUNT(*) FROM Employees WHERE LastName = 'ezra'").toInt(), 1);
        conn->close();
    }
    QCOMPARE(userVersionOf(older), QString("0"));

    const QString moved = tdb.createMain(TestDatabase::SQLite, fx);
    {
        const auto conn = DbConnection::open(moved);
        conn->execute("INSERT INTO Employees (EmployeeNo, LastName) VALUES (1, ?), (2, ?), (3, ?), (4, ?)",
                      {QString::fromUtf8("김"), QString::fromUtf8("Й"), QString::fromUtf8("강"),
                       QString::fromUtf8("и")});
        conn->close();
    }
    const auto conn = DbConnection::open(readOnly(moved));
    QSqlQuery q(conn->database());
    QVERIFY2(
        q.exec(
            "SELECT group_concat(LastName, ',') FROM (SELECT LastName FROM Employees ORDER BY LastName)") &&
            q.next(),
        qPrintable(q.lastError().text()));
    QCOMPARE(q.value(0).toString(), QString::fromUtf8("и,Й,강,김"));
    q.finish();
    conn->close();
}

// Names the new order takes as one (a unique index holding "Éric" and "eric") keep the file as it was: it
// opens and is used in SQLite's own order until they are told apart.
void TestCollation::moveThatFailsLeavesTheFile()
{
    const QString file = fx.path("MarvolanDB.mdb");
    QString error;
    QVERIFY2(makeOlderFile(file, &error), qPrintable(error));
    {
        PlainCopy older(file);
        QCOMPARE(older.exec("INSERT INTO UserNames (ID, UserName) VALUES (1, 'Éric'), (2, 'eric')"),
                 QString("ok"));
    }
    const auto conn = DbConnection::open(DatabaseSetup::sqliteConnectString(file));
    QCOMPARE(conn->scalar("PRAGMA writable_schema").toInt(), 0);
    QCOMPARE(conn->scalar("SELECT COUNT(*) FROM UserNames WHERE UserName = 'ERIC'").toInt(), 1);
    conn->execute("INSERT INTO Employees (EmployeeNo, LastName) VALUES (30, 'Weiß')");
    conn->close();
    // The refusal is recorded in the file, which keeps its layout otherwise.
    QCOMPARE(userVersionOf(file), QString::number(-FileLayout::TextOrderVersion));
    {
        PlainCopy older(file);
        QCOMPARE(older.text("PRAGMA integrity_check"), QString("ok"));
        QVERIFY(
            older.text("SELECT sql FROM sqlite_master WHERE name = 'UserNames'").contains("COLLATE NOCASE"));
        // The names are told apart.
        QCOMPARE(older.exec("UPDATE UserNames SET UserName = 'Erich' WHERE ID = 2"), QString("ok"));
    }
    // An open does not try again; the set-up's route, which an administrator runs, does.
    DbConnection::open(DatabaseSetup::sqliteConnectString(file))->close();
    QCOMPARE(userVersionOf(file), QString::number(-FileLayout::TextOrderVersion));
    DatabaseSetup::addAdministrator(DatabaseSetup::sqliteConnectString(file), "admin2", "Secret-123");
    QCOMPARE(userVersionOf(file), QString::number(FileLayout::TextOrderVersion));
    CheckDb check(file);
    QCOMPARE(check.scalar("PRAGMA integrity_check").toString(), QString("ok"));
    QCOMPARE(check.scalar("SELECT COUNT(*) FROM UserNames WHERE UserName = 'eric'").toInt(), 1);
}

// A copy that reads an older layout refuses a moved file with a clear word and changes nothing; so does
// this copy with a file of a later layout.
void TestCollation::laterLayoutIsRefused()
{
    const QString file = fx.path("MarvolanDB.mdb");
    QString error;
    QVERIFY2(makeOlderFile(file, &error), qPrintable(error));
    DbConnection::open(DatabaseSetup::sqliteConnectString(file))->close();
    {
        CheckDb older(file);
        QString why;
        QCOMPARE(FileLayout::prepareFile(older.db(), file, false, &why, FileLayout::TextOrderVersion - 1),
                 FileLayout::Layout::Later);
        QVERIFY2(why.contains("later version of the program") && why.contains("Update this copy"),
                 qPrintable(why));
    }
    QCOMPARE(userVersionOf(file), QString::number(FileLayout::TextOrderVersion));

    {
        PlainCopy later(file);
        QCOMPARE(later.exec(QStringLiteral("PRAGMA user_version = %1")
                                .arg(FileLayout::TextOrderVersion + 1)
                                .toUtf8()
                                .constData()),
                 QString("ok"));
    }
    const QString connect = DatabaseSetup::sqliteConnectString(file);
    for (const QString& mode : {connect, readOnly(connect)}) {
        QString said;
        try {
            DbConnection::open(mode)->close();
        } catch (const AppError& e) {
            said = e.text;
        }
        QVERIFY2(said.contains("later version of the program"), qPrintable(mode + ": " + said));
    }
}

// Copies that open a file of the older layout at the same time: one moves it under the writers' lock,
// the others wait and find it moved; every open succeeds and the schema changes once.
void TestCollation::copiesOpeningWhileTheFileMoves()
{
    const QString file = fx.path("MarvolanDB.mdb");
    QString error;
    QVERIFY2(makeOlderFile(file, &error), qPrintable(error));
    const int before = userVersionOf(file).toInt();
    QCOMPARE(before, 0);
    QString schemaBefore;
    {
        PlainCopy c(file, SQLITE_OPEN_READONLY);
        schemaBefore = c.text("PRAGMA schema_version");
    }
    constexpr int Copies = 4;
    QString results[Copies];
    {
        std::vector<std::jthread> threads; // joined on every path
        for (int i = 0; i < Copies; ++i)
            threads.emplace_back([&, i] {
                try {
                    const auto conn = DbConnection::open(DatabaseSetup::sqliteConnectString(file));
                    results[i] =
                        conn->scalar("SELECT COUNT(*) FROM Employees WHERE LastName = 'EZRA'").toString();
                    conn->close();
                } catch (const std::exception& e) {
                    results[i] = QString::fromUtf8(e.what());
                } catch (...) {
                    results[i] = "failed";
                }
            });
        for (auto& t : threads)
            t.join();
    }
    for (const QString& r : results)
        QCOMPARE(r, QString("1"));
    PlainCopy c(file, SQLITE_OPEN_READONLY);
    QCOMPARE(c.text("PRAGMA schema_version").toInt(), schemaBefore.toInt() + 1);
    QCOMPARE(c.text("PRAGMA user_version"), QString::number(FileLayout::TextOrderVersion));
}

void TestCollation::lastVersionFileKeepsItsOrder_data()
{
    QTest::addColumn<bool>("lock");
    QTest::newRow("move refused for its rows") << false;
    QTest::newRow("move refused for a lock") << true;
}

// A file the copy before the move wrote (its order under NOCASE, its mark) whose move is refused is used in
// the order its indexes were built in, read-write and read-only: every name is found alike by index and by
// full scan. A move refused for a lock is made at the next open; one refused for the rows is recorded in
// the file and not tried again at the next open.
void TestCollation::lastVersionFileKeepsItsOrder()
{
    QFETCH(bool, lock);
    const QString file = fx.path("MarvolanDB.mdb");
    const QString connect = DatabaseSetup::sqliteConnectString(file);
    const QStringList lastNames = {
        "Garcia", "García", "GARCIA", "garcía ", "Müller", "MULLER", "Mueller", "Weiß",      "WEISS", "weis",
        "Éric",   "eric",   "Ærø",    "Øster",   "Zander", "abbott", "_Under",  "[Bracket]", "ϲοφία", "σοφία",
        "Σοφία",  "Ñuñez",  "nunez",  "Łukasz",  "lukasz", "İlker",  "ılker",   "😀",         "𝒜"};
    QStringList userNames = {"jsmith", "Éric", "ELLA", "müller", "_admin", "zz"};
    // The one pair the program's order takes as one name and the older order as two.
    QCOMPARE(TextWeights::weight(0x3F2), TextWeights::weight(0x3C3));
    if (!lock)
        userNames << "ϲοφία"
                  << "σοφία";
    QString error;
    QVERIFY2(makeLastVersionFile(file, lastNames, userNames, &error), qPrintable(error));
    const auto agree = [](const QSqlDatabase& db) {
        const QStringList wrong = indexAgainstScan(db);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 8).join("; ")));
    };

    if (lock) {
        {
            PlainCopy other(file); // another program writing when the copy starts
            QCOMPARE(other.exec("BEGIN IMMEDIATE"), QString("ok"));
            CheckDb c(file);
            sqlite3_busy_timeout(JetFunctions::sqliteHandle(c.db()), 50);
            QString why;
            FileLayout::Refusal refusal = FileLayout::Refusal::None;
            QCOMPARE(FileLayout::prepareFile(c.db(), file, false, &why, FileLayout::TextOrderVersion, false,
                                             &refusal),
                     FileLayout::Layout::Older);
            QVERIFY2(refusal == FileLayout::Refusal::Lock, qPrintable(why));
            agree(c.db());
            const auto ro = DbConnection::open(readOnly(connect));
            agree(ro->database());
            ro->close();
            QCOMPARE(other.exec("ROLLBACK"), QString("ok"));
        }
        QCOMPARE(userVersionOf(file), QString("0"));
        // Tried again at the next open, which moves it.
        const auto conn = DbConnection::open(connect);
        QCOMPARE(userVersionOf(file), QString::number(FileLayout::TextOrderVersion));
        agree(conn->database());
        conn->close();
        // INIFile is back in SQLite's own NOCASE, which other programs and older copies read it with.
        PlainCopy plain(file, SQLITE_OPEN_READONLY);
        QCOMPARE(plain.text("PRAGMA integrity_check(INIFile)"), QString("ok"));
        // A connection that held the older order gets SQLite's own NOCASE back, byte for byte.
        const char* sorted =
            "SELECT group_concat(x, '|') FROM (SELECT column1 AS x FROM (VALUES ('a'), ('A'), "
            "('a '), ('ab'), ('a_'), ('A['), ('é'), ('É'), ('Z'), ('z~'), (''), ('ß'), ('SS'), "
            "('@'), ('`'), ('{')) ORDER BY x COLLATE NOCASE, x)";
        CheckDb moved(file);
        QCOMPARE(moved.scalar(sorted).toString(), plain.text(sorted));
        QCOMPARE(plain.text("SELECT COUNT(*) FROM INIFile WHERE ProgramName IN ('a_1', 'A[')"), QString("2"));
        return;
    }

    auto conn = DbConnection::open(connect);
    QCOMPARE(userVersionOf(file), QString::number(-FileLayout::TextOrderVersion));
    agree(conn->database());
    QCOMPARE(conn->scalar("SELECT COUNT(*) FROM Employees WHERE LastName = 'garcia'").toInt(), 4);
    // The unique user names hold in that order too.
    bool refused = false;
    try {
        conn->execute("INSERT INTO UserNames (ID, UserName) VALUES (99, 'JSMITH')");
    } catch (const AppError&) {
        refused = true;
    }
    QVERIFY(refused);
    conn->close();
    QFile log(fx.path("Marvolan.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    QVERIFY(logged.contains("could not be moved"));
    // The line says how to try the move again on this file.
    QVERIFY2(logged.contains("marvolan-setup --text-order " +
                             QFile::encodeName(QFileInfo(file).canonicalFilePath())),
             logged.constData());

    // Not tried at the next open: nothing is written; read-only connections agree as well.
    PlainCopy watch(file, SQLITE_OPEN_READONLY);
    const QString before = watch.text("PRAGMA data_version");
    conn = DbConnection::open(connect);
    agree(conn->database());
    conn->close();
    const auto ro = DbConnection::open(readOnly(connect));
    agree(ro->database());
    ro->close();
    QCOMPARE(watch.text("PRAGMA data_version"), before);
    QCOMPARE(userVersionOf(file), QString::number(-FileLayout::TextOrderVersion));
}

// A copy whose move waits for the write lock while a later copy moves the file further reads the layout
// again once it holds the lock, and refuses the file instead of writing its older layout over the later.
void TestCollation::layoutReadAgainUnderTheWriteLock()
{
    const QString file = fx.path("MarvolanDB.mdb");
    QString error;
    QVERIFY2(makeOlderFile(file, &error), qPrintable(error));
    PlainCopy later(file);
    QCOMPARE(later.exec("BEGIN IMMEDIATE"), QString("ok"));
    QCOMPARE(later.exec(QStringLiteral("PRAGMA user_version = %1")
                            .arg(FileLayout::TextOrderVersion + 1)
                            .toUtf8()
                            .constData()),
             QString("ok"));
    std::atomic<bool> waiting = false;
    FileLayout::Layout layout = FileLayout::Layout::Current;
    QString why;
    std::jthread copy([&] {
        CheckDb c(file);
        // Waits while the later copy holds the lock (for a bounded time), and says that it waits.
        sqlite3_busy_handler(
            JetFunctions::sqliteHandle(c.db()),
            [](void* flag, int tries) {
                static_cast<std::atomic<bool>*>(flag)->store(true);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return tries < 2000 ? 1 : 0;
            },
            &waiting);
        layout = FileLayout::prepareFile(c.db(), file, false, &why);
    });
    const QDeadlineTimer deadline(10000);
    while (!waiting && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    QCOMPARE(later.exec("COMMIT"), QString("ok"));
    copy.join();
    QVERIFY(waiting);
    QCOMPARE(layout, FileLayout::Layout::Later);
    QVERIFY2(why.contains("later version of the program"), qPrintable(why));
    QCOMPARE(userVersionOf(file), QString::number(FileLayout::TextOrderVersion + 1));
}

// The report's own connection opens the file read-only: it reads a file not moved in its order and moves
// or writes nothing.
void TestCollation::reportConnectionMovesNothing()
{
    const QString file = fx.path("MarvolanDB.mdb");
    QString error;
    QVERIFY2(makeLastVersionFile(file, {"Garcia", "García", "Müller", "MULLER"}, {"jsmith", "Éric"}, &error),
             qPrintable(error));
    gstrDBConnect = DatabaseSetup::sqliteConnectString(file);
    QStringList wrong;
    QString written;
    ReadConnection::instance().read([&](DbConnection& c, const ReadConnection::Stamp&) {
        wrong = indexAgainstScan(c.database());
        try {
            c.execute("DELETE FROM Employees");
        } catch (const AppError& e) {
            written = e.text;
        }
    });
    ReadConnection::instance().close();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    QVERIFY2(written.contains("readonly", Qt::CaseInsensitive), qPrintable(written));
    QCOMPARE(userVersionOf(file), QString("0"));
    PlainCopy plain(file, SQLITE_OPEN_READONLY);
    QCOMPARE(plain.text("PRAGMA application_id"), QString::number(FileLayout::TextOrderMark));
    QCOMPARE(plain.text("SELECT COUNT(*) FROM Employees"), QString("4"));
}

MARVOLAN_TEST_MAIN(TestCollation)
// The move raises INIFile's versions of an earlier revision of this release to this program's, in the
// database's form, in the move's own transaction: kept when the move is refused, never lowered; a maintenance
// lock, an earlier release and a row with no version are left alone.
void TestCollation::moveRaisesTheStoredVersion_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("refused"); // the move is refused for the file's rows
    QTest::addColumn<QString>("after");
    const QString ours = DatabaseSetup::programVersion();
    const QString laterRevision = QStringLiteral("%1.%2.%3")
                                      .arg(MARVOLAN_VERSION_MAJOR)
                                      .arg(MARVOLAN_VERSION_MINOR, 2, 10, QChar('0'))
                                      .arg(MARVOLAN_VERSION_PATCH + 1, 4, 10, QChar('0'));
    QTest::newRow("the last version's") << "1.00.0001" << false << ours;
    QTest::newRow("short form") << "1.0.1" << false << ours;
    QTest::newRow("maintenance lock") << "0.0" << false << "0.0";
    QTest::newRow("earlier release") << "0.99.0100" << false << "0.99.0100";
    QTest::newRow("this program's") << ours << false << ours;
    QTest::newRow("later revision") << laterRevision << false << laterRevision;
    QTest::newRow("later major") << "99.00.0000" << false << "99.00.0000";
    QTest::newRow("part beyond 32767") << "40000.1" << false << "40000.1";
    QTest::newRow("move refused for its rows") << "1.00.0001" << true << "1.00.0001";
}
void TestCollation::moveRaisesTheStoredVersion()
{
    QFETCH(QString, stored);
    QFETCH(bool, refused);
    QFETCH(QString, after);
    const QString file = fx.path("MarvolanDB.mdb");
    QString error;
    QVERIFY2(makeOlderFile(file, &error), qPrintable(error));
    {
        CheckDb older(file);
        QSqlQuery q(older.db());
        QVERIFY(q.prepare("UPDATE INIFile SET Version = ?"));
        q.addBindValue(stored);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        QVERIFY2(q.exec("INSERT INTO INIFile (ProgramName, Version) VALUES ('Other', NULL)"),
                 qPrintable(q.lastError().text()));
        if (refused)
            QVERIFY2(q.exec("INSERT INTO UserNames (ID, UserName) VALUES (1, 'Éric'), (2, 'eric')"),
                     qPrintable(q.lastError().text()));
    }
    DbConnection::open(DatabaseSetup::sqliteConnectString(file))->close();
    QCOMPARE(userVersionOf(file),
             QString::number(refused ? -FileLayout::TextOrderVersion : FileLayout::TextOrderVersion));
    CheckDb check(file);
    QCOMPARE(check.scalar("SELECT Version FROM INIFile WHERE ProgramName = 'Marvolan'").toString(), after);
    QVERIFY(check.scalar("SELECT Version FROM INIFile WHERE ProgramName = 'Other'").isNull());
}

// A copy of the last version opening a file this program moved reads only the version row first: it is
// told a new version was released and handed to the update, while this program's own test passes.
void TestCollation::lastVersionCopyIsSentToTheUpdate()
{
    const QString file = fx.path(DatabaseSetup::kMainDatabaseFile);
    QString error;
    QVERIFY2(makeOlderFile(file, &error), qPrintable(error));
    DatabaseSetup::createControlDatabase(fx.path("Marvolan.CFG"));
    QCOMPARE(OpenControlDatabase(), 0);
    gstrDBConnect = DatabaseSetup::sqliteConnectString(file);
    gstrDBLocation = fx.programDir();
    glngProviderIndex = 2;
    QCOMPARE(OpenMainDatabase(), 0);
    QCOMPARE(userVersionOf(file), QString::number(FileLayout::TextOrderVersion));

    QString notice, handOff;
    modDatabaseStatus::setInstalledVersionSource([] { return QString(); });
    modDatabaseStatus::hooks().showLogoff = [&notice] {
        notice = gstrMessage;
        gintAnswer = 0;
    };
    modDatabaseStatus::hooks().updateApplication = [&handOff](int full) {
        handOff = QString("UpdateApplication (%1)").arg(full);
    };
    const auto run = [] {
        try {
            TestDatabaseStatus();
            return -1;
        } catch (const ProgramEnded& e) {
            return int(e.cause);
        }
    };
    QCOMPARE(run(), -1);
    QVERIFY(notice.isEmpty());

    gstrAppTitle = "Marvolan";
    gstrVersion = "1.00.0001";
    modDatabaseStatus::setProgramVersion({1, 0, 1});
    QCOMPARE(run(), int(ExitCause::Logoff));
    QVERIFY2(notice.startsWith("A new version (V" + DatabaseSetup::programVersion() + ")  of the Marvolan"),
             qPrintable(notice));
    QVERIFY2(handOff.startsWith("UpdateApplication"), qPrintable(handOff));
    CloseMainDatabase();
}

#include "test_collation.moc"
