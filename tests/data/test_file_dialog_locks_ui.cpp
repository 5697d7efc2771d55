// The program's file dialogs over a folder that holds live databases in the write-ahead log: whatever a
// dialog lists, each database keeps the locks SQLite holds on it (closing any descriptor of a file in the
// process would drop them, and another copy would then rebuild the index or remove the log under it).

#include "common/AppError.h"
#include "common/AppGlobals.h"
#include "data/ConnectionRoster.h"
#include "data/DatabaseSetup.h"
#include "data/DbConnection.h"
#include "data/modDatabase.h"
#include "data/ui/frmDatabase.h"
#include "reports/ReportDefinitions.h"
#include "reports/modReports.h"
#include "reports/ui/ReportWindows.h"
#include "server/ui/frmImport.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

// The first file dialog shown, and a record of the folders its model has read.
class FileDialogWatch : public QObject
{
public:
    explicit FileDialogWatch(const QString& folder) : folder(folder) {}
    const QString folder;
    QPointer<QFileDialog> dialog;
    std::unique_ptr<QSignalSpy> loaded;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* d = qobject_cast<QFileDialog*>(watched);
        if (d && !dialog && event->type() == QEvent::Show) {
            dialog = d;
            if (auto* model = d->findChild<QFileSystemModel*>())
                loaded = std::make_unique<QSignalSpy>(model, &QFileSystemModel::directoryLoaded);
        }
        return false;
    }
};

class TestFileDialogLocks : public QObject
{
    Q_OBJECT
    TestFixture fx;
    TestDatabase main{"mv_dialoglocks_"};
    // Databases beside the program's own whose names say nothing of their kind.
    QList<DbConnectionPtr> others;
    const QStringList otherNames{"team.db", "team"};

    QStringList databaseFiles() const
    {
        QStringList files{main.file()};
        for (const QString& name : otherNames)
            files << fx.path(name);
        return files;
    }

    static QString journalMode(DbConnection& conn)
    {
        return conn.scalar("PRAGMA journal_mode").toString().toLower();
    }

    // Which of SQLite's locks another process finds missing: each database's shared lock on its file and
    // its hold on byte 128 of the -shm (the one every connection of the index keeps).
    QStringList lostLocks() const
    {
        const QStringList files = databaseFiles();
        QList<QByteArray> paths;
        for (const QString& f : files)
            paths << QFile::encodeName(f) << QFile::encodeName(f + "-shm");
        const pid_t child = ::fork();
        if (child == 0) {
            int lost = 0;
            for (int i = 0; i < paths.size(); ++i) {
                const int fd = ::open(paths[i].constData(), O_RDWR | O_CLOEXEC);
                struct flock lock
                {
                };
                lock.l_type = F_WRLCK;
                lock.l_whence = SEEK_SET;
                lock.l_start = i % 2 == 0 ? 0x40000002 : 128; // SQLite's shared range; the index's hold
                lock.l_len = i % 2 == 0 ? 510 : 1;
                if (fd < 0 || ::fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK)
                    lost |= 1 << i;
            }
            ::_exit(lost);
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
            return {"(the asking process failed)"};
        QStringList out;
        for (int i = 0; i < paths.size(); ++i)
            if (WEXITSTATUS(status) & (1 << i))
                out << QFile::decodeName(paths[i]) + (i % 2 == 0 ? " (shared lock)" : " (byte 128)");
        return out;
    }

    // Runs a route that shows a file dialog; once the dialog's model has read the folder and a moment has
    // passed for whatever it does next, asks for the locks, then cancels. The dialog's caption, and whether
    // the folder was read.
    struct Shown
    {
        QString caption;
        bool listed = false;
        QStringList lostLocks;
    };
    Shown showAndCancel(const std::function<void()>& route)
    {
        Shown shown;
        // Caught as it is shown, before its event loop delivers what the model has read.
        FileDialogWatch watch(fx.programDir().chopped(1));
        qApp->installEventFilter(&watch);
        // The route may show other windows first (a report its progress): looked for until it is up.
        QTimer poll;
        poll.setInterval(10);
        bool done = false;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (done || !watch.dialog || QApplication::activeModalWidget() != watch.dialog)
                return;
            done = true;
            poll.stop();
            shown.caption = watch.dialog->windowTitle();
            shown.listed =
                watch.loaded &&
                QTest::qWaitFor([&] { return watch.loaded->contains(QVariantList{watch.folder}); }, 30000);
            QTest::qWait(300);
            shown.lostLocks = lostLocks();
            watch.dialog->reject();
        });
        poll.start();
        route();
        poll.stop();
        qApp->removeEventFilter(&watch);
        return shown;
    }

private slots:
    void initTestCase() { InstallReportWindowHooks(); }
    void cleanupTestCase()
    {
        others.clear();
        TestDatabase::closeShared();
    }

    void init()
    {
        fx.setUp();
        main.createMain(TestDatabase::SQLite, fx);
        main.openShared();
        QCOMPARE(journalMode(*gcnDatabase), QString("wal"));
        gcnDatabase->scalar("SELECT COUNT(*) FROM Tickets");
        for (const QString& name : otherNames) {
            const QString connect = DatabaseSetup::sqliteConnectString(fx.path(name));
            DatabaseSetup::createMainDatabase(connect, "Marvolan");
            others << DbConnection::open(connect);
            QCOMPARE(journalMode(*others.last()), QString("wal"));
            others.last()->scalar("SELECT COUNT(*) FROM Tickets");
        }
        QVERIFY(!modDatabase::isOnNetworkFileSystem(main.file()));
        QCOMPARE(lostLocks(), QStringList());
    }
    void cleanup()
    {
        frmDatabase::unload();
        if (frmImport* w = frmImport::instance())
            delete w;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const DbConnectionPtr& conn : others)
            conn->close();
        others.clear();
        TestDatabase::closeShared();
        main.drop();
        fx.tearDown();
    }

    // Database > Change Database Location > BROWSE, Import's BROWSE, and a report's Create PDF File and
    // Create Text File, each over the folder of the databases.
    void dialogsLeaveSQLitesLocks_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("caption");
        QTest::newRow("database location") << "database"
                                           << "Open a Database";
        QTest::newRow("import") << "import"
                                << "Open a Database";
        QTest::newRow("report to pdf") << "pdf"
                                       << "Select Output File Name";
        QTest::newRow("report to text") << "text"
                                        << "Select Output File Name";
    }
    void dialogsLeaveSQLitesLocks()
    {
        QFETCH(QString, route);
        QFETCH(QString, caption);
        std::function<void()> run;
        if (route == "database") {
            QCOMPARE(TestDatabase::openControl(fx), 0);
            gstrDBLocation = fx.programDir();
            frmDatabase* frm = frmDatabase::instance();
            frm->show();
            run = [frm] { frm->cmdBrowse_Click(); };
        } else if (route == "import") {
            QCOMPARE(TestDatabase::openControl(fx), 0);
            gstrNetworkDir = fx.programDir();
            frmImport* w = frmImport::showWindow(nullptr);
            QVERIFY(w);
            QCOMPARE(w->findChild<QLineEdit*>("txtFileName")->text(), fx.programDir().chopped(1));
            run = [w] { w->cmdBrowse_Click(); };
        } else {
            modReports::hooks().definitionFor = ReportDefinitionFor;
            gintReportOutput = route == "pdf" ? 4 : 5;
            run = [] { QVERIFY(!PrintReports(8, "Status Code Report", 1)); };
        }
        const Shown shown = showAndCancel(run);
        QCOMPARE(shown.caption, caption);
        QVERIFY2(shown.listed, "the dialog's file model never read the folder");
        QVERIFY2(shown.lostLocks.isEmpty(), qPrintable("locks dropped: " + shown.lostLocks.join(", ")));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(lostLocks(), QStringList());
        // The connections still write into the log they hold.
        gcnDatabase->execute("UPDATE Tickets SET Description = 'x' WHERE TicketID = 0");
        for (const DbConnectionPtr& conn : others)
            conn->execute("UPDATE Tickets SET Description = 'x' WHERE TicketID = 0");
        QVERIFY(QFileInfo::exists(main.file() + "-wal"));
    }

    // A file of the live database (its journal, log, log index, roster or writers' queue) offered as a
    // database: to import from, typed or chosen with BROWSE, or to move to the text order. It is refused by
    // its name before anything opens it, and every live database keeps its locks throughout.
    void companionOfferedAsDatabase_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("route");
        for (const char* suffix : {"-journal", "-wal", "-shm", "-writers", ".ldb"})
            for (const char* route : {"import", "browse", "text order"})
                QTest::addRow("%s, %s", suffix, route) << QString(suffix) << QString(route);
    }
    void companionOfferedAsDatabase()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, route);
        const QString file = suffix == ".ldb"
                                 ? fx.path(ConnectionRoster::rosterName(QFileInfo(main.file()).fileName()))
                                 : main.file() + suffix;
        // One the live database does not keep now is made for the case, as a team member could.
        const bool made = !QFileInfo::exists(file);
        if (made) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QStringList lostWhileShown;
        fx.fakes.messages->onShow = [&](const ShownBox&) { lostWhileShown << lostLocks(); };
        fx.fakes.messages->answers.enqueue(Mb::Yes); // the import's question, were it asked
        QString told;
        try {
            if (route == "text order") {
                try {
                    told = DatabaseSetup::moveTextOrder(file);
                } catch (const AppError& e) {
                    told = e.text;
                }
            } else {
                QCOMPARE(TestDatabase::openControl(fx), 0);
                gstrNetworkDir = fx.programDir();
                frmImport* w = frmImport::showWindow(nullptr);
                QVERIFY(w);
                auto* name = w->findChild<QLineEdit*>("txtFileName");
                if (route == "browse") {
                    frmImport::setFileChooser([&](QWidget*, const QString&, const QString&) { return file; });
                    w->cmdBrowse_Click();
                    frmImport::setFileChooser(nullptr);
                    QCOMPARE(name->text(), fx.programDir().chopped(1)); // not taken
                } else {
                    name->setText(file);
                    w->ValidData();
                }
                for (const ShownBox& b : fx.fakes.messages->shown)
                    told += b.text + "|";
            }
        } catch (const ProgramEnded&) {
            told = "(the program ended) " + told;
        }
        fx.fakes.messages->onShow = nullptr;
        fx.fakes.messages->answers.clear();
        if (made)
            QFile::remove(file);
        QVERIFY2(told.contains(file) && told.contains("not a database of its own"), qPrintable(told));
        QVERIFY2(!told.contains("You are about to update"), qPrintable(told));
        QVERIFY(fx.fakes.terminator->ends.isEmpty());
        lostWhileShown.removeAll(QString());
        QVERIFY2(lostWhileShown.isEmpty(), qPrintable("locks dropped: " + lostWhileShown.join(", ")));
        QCOMPARE(lostLocks(), QStringList());
        gcnDatabase->execute("UPDATE Tickets SET Description = 'x' WHERE TicketID = 0");
    }
};

MARVOLAN_TEST_GUI_MAIN(TestFileDialogLocks)
#include "test_file_dialog_locks_ui.moc"
