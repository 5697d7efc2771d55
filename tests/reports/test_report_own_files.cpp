#include "ReportTestSupport.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "data/DbConnection.h"
#include "data/ProgramOwnFiles.h"
#include "data/modDatabase.h"
#include "reports/ReportLayout.h"
#include "reports/modReports.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>

#include <sys/stat.h>
#include <unistd.h>

using namespace ReportTest;

namespace {

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// How the chosen name reaches the program's file.
enum class Way { Name, Link, HardLink };

} // namespace

Q_DECLARE_METATYPE(Way)

// A report written to a file the user names never replaces the program's own files: the dialog says so and
// is offered again, and the database, its companions, the control database, the program files and the log
// keep every byte.
class TestReportOwnFiles : public QObject
{
    Q_OBJECT
    TestFixture fx;
    TestDatabase db;

    QString share() const { return fx.path("share/"); }
    QString outside() const { return fx.path("elsewhere/"); }

    // The checksum and inode of every file of the program folder and the share, read by another process so
    // that no descriptor of this one is closed on the live database (that would drop its locks).
    QStringList fingerprint() const
    {
        QStringList out;
        QProcess sums;
        QStringList files;
        for (const QString& folder : {fx.programDir(), share()})
            for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
                files << folder + name;
        // The log grows by the refusal's line: it is compared by the lines it held (logStart).
        QStringList summed = files;
        summed.removeAll(LogFilePath());
        sums.start("sha256sum", summed);
        sums.waitForFinished(30000);
        out << QString::fromUtf8(sums.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        for (const QString& f : files) {
            struct stat st
            {
            };
            ::lstat(encoded(f).constData(), &st);
            out << f + " " + QString::number(st.st_ino);
        }
        return out;
    }

    static void fill(ReportLayout& layout)
    {
        layout.addSection(SectionKind::Detail, "Detail", 300).addField("f", {0, 0, 3000, 270}, "N");
        ReportData rows;
        rows.columns = {"N"};
        rows.rows.push_back({QString("Department report line")});
        layout.dataControl().setRows(rows);
    }

private slots:
    void init()
    {
        fx.setUp();
        db.createMain(TestDatabase::SQLite, fx);
        QCOMPARE(TestDatabase::openControl(fx, 2, db.connectString()), 0);
        db.openShared();
        // The program's companions as a running copy has them: the write-ahead log and its index.
        QSqlQuery(gcnDatabase->database()).exec("PRAGMA journal_mode=WAL");
        gcnDatabase->execute("UPDATE INIFile SET Version = Version");
        WriteLog("a session line");
        QVERIFY(QDir().mkpath(share()));
        QVERIFY(QDir().mkpath(outside()));
        gstrNetworkDir = share();
        for (const QString& program :
             {fx.path("Marvolan"), fx.path("UpdApp.exe"), fx.path("libmarvolan.so.1"), share() + "UpdApp.exe",
              share() + "Marvolan"}) {
            QFile f(program);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("program bytes");
        }
    }

    void cleanup()
    {
        modReports::hooks().chooseOutputFile = nullptr;
        TestDatabase::closeShared();
        db.drop();
        fx.tearDown();
    }

    // Every file of the program's own, offered by its name (existing or not yet made), by a link to it and
    // by a second name of it elsewhere, to the PDF and to the text file: refused with its name, the dialog
    // offered again, and the file chosen then written.
    void ownFileIsRefusedAndTheDialogOfferedAgain_data()
    {
        QTest::addColumn<QString>("name"); // below the program folder
        QTest::addColumn<Way>("way");
        QTest::addColumn<bool>("pdf");
        QTest::addColumn<QString>("said");
        struct Name
        {
            const char* name;
            const char* said;
            bool made; // the file exists (a second name of it can be made)
        };
        const Name names[] = {
            {"MarvolanDB.mdb", "the open database", true},
            {"marvolandb.MDB", "the open database", false},
            {"MarvolanDB.mdb-wal", "companion file of the open database", true},
            {"MarvolanDB.mdb-shm", "companion file of the open database", true},
            {"MarvolanDB.mdb-journal", "companion file of the open database", false},
            {"MarvolanDB.mdb-writers", "companion file of the open database", false},
            {"MarvolanDB.ldb", "companion file of the open database", false},
            {"Marvolan.CFG", "the control database", true},
            {"Marvolan.CFG-journal", "companion file of the control database", false},
            {"Marvolan", "a program file", true},
            {"UpdApp.exe", "a program file", true},
            {"libmarvolan.so.1", "a program file", true},
            {"Setup.exe", "a program file", false},
            {"share/UpdApp.exe", "a program file", true},
            {"share/Marvolan", "a program file", true},
            {"Marvolan.log", "the session log", true},
        };
        for (const Name& n : names)
            for (const bool pdf : {true, false})
                for (const Way way : {Way::Name, Way::Link, Way::HardLink}) {
                    if (way == Way::HardLink && !n.made)
                        continue;
                    const char* how = way == Way::Name ? "name" : way == Way::Link ? "link" : "hard link";
                    QTest::addRow("%s by %s, %s", n.name, how, pdf ? "pdf" : "text")
                        << QString(n.name) << way << pdf << QString(n.said);
                }
    }
    void ownFileIsRefusedAndTheDialogOfferedAgain()
    {
        QFETCH(QString, name);
        QFETCH(Way, way);
        QFETCH(bool, pdf);
        QFETCH(QString, said);
        const QString target = fx.path(name);
        QString chosen = target;
        if (way == Way::Link) {
            chosen = outside() + "report-link";
            QCOMPARE(::symlink(encoded(target).constData(), encoded(chosen).constData()), 0);
        } else if (way == Way::HardLink) {
            QVERIFY(QFileInfo::exists(target));
            chosen = outside() + "report-second-name";
            QCOMPARE(::link(encoded(target).constData(), encoded(chosen).constData()), 0);
        }
        const QStringList before = fingerprint();
        const QByteArray log = readFile(LogFilePath());
        const QString other = outside() + (pdf ? "report.pdf" : "report.txt");
        QStringList asked;
        modReports::hooks().chooseOutputFile = [&](const OutputFileRequest& r) {
            asked << r.initialDir;
            return asked.size() == 1 ? chosen : asked.size() == 2 ? other : QString();
        };
        ReportLayout report("rptOwn", 9990);
        fill(report);
        QVERIFY(pdf ? CreatePDFFile(report, 0, QString()) : CreateTextFile(report, QString()));
        QCOMPARE(asked.size(), 2);
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        const QString text = fx.fakes.messages->shown.first().text;
        QVERIFY2(text.contains(chosen) && text.contains(said), qPrintable(text));
        QCOMPARE(fingerprint(), before);
        QVERIFY(readFile(LogFilePath()).startsWith(log));
        QVERIFY(
            (pdf ? pdfText(other) : QString::fromUtf8(readFile(other))).contains("Department report line"));
        // The database is whole and still serves this copy and a new connection (which refuses a companion
        // with a second name: that one goes first).
        if (way == Way::HardLink)
            QCOMPARE(::unlink(encoded(chosen).constData()), 0);
        QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM INIFile").toInt(), 1);
        DbConnectionPtr again = DbConnection::open(gstrDBConnect);
        QCOMPARE(again->scalar("PRAGMA integrity_check").toString(), QString("ok"));
        again->close();
    }

    // A file named by the caller (no dialog) is refused the same way and nothing is written.
    void ownFileNamedByTheCallerIsRefused()
    {
        const QStringList before = fingerprint();
        ReportLayout report("rptOwn", 9990);
        fill(report);
        QVERIFY(!CreateTextFile(report, fx.path("MarvolanDB.mdb")));
        QVERIFY(fx.fakes.messages->anyContains("the open database"));
        QCOMPARE(fingerprint(), before);
    }

    // Any other existing file is written over as before, without a further question.
    void ordinaryExistingFileIsWritten_data()
    {
        QTest::addColumn<bool>("pdf");
        QTest::newRow("pdf") << true;
        QTest::newRow("text") << false;
    }
    void ordinaryExistingFileIsWritten()
    {
        QFETCH(bool, pdf);
        // Beside the program's own files, with a name close to theirs.
        const QString path = fx.path(pdf ? "MarvolanDB.pdf" : "Marvolan.CFG.txt");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("an older report");
        }
        int asked = 0;
        modReports::hooks().chooseOutputFile = [&](const OutputFileRequest&) {
            ++asked;
            return path;
        };
        ReportLayout report("rptOwn", 9990);
        fill(report);
        QVERIFY(pdf ? CreatePDFFile(report, 0, QString()) : CreateTextFile(report, QString()));
        QCOMPARE(asked, 1);
        QVERIFY(fx.fakes.messages->shown.isEmpty());
        QVERIFY((pdf ? pdfText(path) : QString::fromUtf8(readFile(path))).contains("Department report line"));
    }

private:
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

MARVOLAN_REPORT_TEST_MAIN(TestReportOwnFiles)
#include "test_report_own_files.moc"
