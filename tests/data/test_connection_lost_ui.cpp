// The windows' saves over a link that is cut at the commit (through a relay to the test server): what is
// stored and what the user is told when the edit changes after "not known yet", and when New starts
// another edit over a pending save.

#include "common/Services.h"
#include "data/CommitLookup.h"
#include "data/ConnectionAdapter.h"
#include "data/DatabaseSetup.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "framework/SetToolBar.h"
#include "framework/modDataControls.h"
#include "framework/ui/LookupWaitView.h"
#include "framework/ui/RecordWindow.h"
#include "incidents/IncidentDb.h"
#include "incidents/ui/frmMarvolan.h"
#include "maintenance/OpenFromMain.h"
#include "mainwindow/ui/MainMenu.h"
#include "support/LinkCutter.h"
#include "support/RecordWindowDriver.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <cstdio>
#include <thread>

class TestConnectionLostUi : public QObject
{
    Q_OBJECT
    TestFixture fx;
    IncidentDb db;
    std::unique_ptr<LinkCutter> cutter;
    QPointer<RecordWindow> rw;

    static TestFixture::MariaDB server() { return *TestFixture::mariadb(); }

    // The database made, and the program's connection through the relay (odbc: through unixODBC and
    // MariaDB Connector/ODBC).
    void openThroughCutter(bool odbc = false)
    {
        db.create(IncidentDb::MariaDB, fx);
        db.addTicket(1, 1);
        cutter = std::make_unique<LinkCutter>(server().port);
        gstrDBConnect =
            odbc ? TestDatabase::mariadbOdbcConnectString("127.0.0.1", cutter->port(), db.databaseName(),
                                                          server().user, server().password)
                 : DatabaseSetup::mysqlConnectString("127.0.0.1", cutter->port(), db.databaseName(),
                                                     server().user, server().password);
        gcnDatabase = DbConnection::open(gstrDBConnect);
    }
    QStringList boxes() const
    {
        QStringList out;
        for (const ShownBox& b : fx.fakes.messages->shown)
            out << b.text;
        return out;
    }
    int count(const QString& sql) { return gcnDatabase->scalar(sql).toInt(); }
    static void pick(QComboBox* c, const QString& text)
    {
        c->setCurrentIndex(c->findText(text));
        QVERIFY2(c->currentIndex() >= 0, qPrintable(text));
    }
    template <class T> static T* c(QWidget* w, const char* name)
    {
        T* t = w->findChild<T*>(name);
        if (!t)
            qFatal("no control %s", name);
        return t;
    }

    // The window's first edit (words: the text that tells it apart), then its Save.
    QWidget* startEdit(const QString& window, const QString& words)
    {
        if (window.startsWith("incident")) {
            frmMarvolan* w = frmMarvolan::instance();
            w->show();
            if (window == "incident new") {
                w->mnuNew_Click();
                pick(c<QComboBox>(w, "cboRequestor"), "Rita Requester");
                pick(c<QComboBox>(w, "cboProject"), "Billing");
                pick(c<QComboBox>(w, "cboAssigned"), "Ted Tech");
                pick(c<QComboBox>(w, "cboStatus"), "Open");
                pick(c<QComboBox>(w, "cboRequest"), "Problem Report");
                pick(c<QComboBox>(w, "cboPriority"), "Normal");
                c<QPlainTextEdit>(w, "txtDescription")->setPlainText(words);
            } else {
                w->mnuModify_Click();
                c<QPlainTextEdit>(w, "txtComment")->setPlainText(words);
            }
            return w;
        }
        if (window == "department new") {
            rw = RecordWindowDriver::openFrom(MainMenu::instance(), "cmdDepartment", "frmDept");
            if (!rw)
                return nullptr;
            RecordWindowDriver::press(rw, "new");
            c<QLineEdit>(rw, "txtDepartmentNo")->setText("NEW");
            c<QLineEdit>(rw, "txtDepartment")->setText(words);
            c<QLineEdit>(rw, "txtDeptShort")->setText("Unk");
        } else {
            rw = openFromMain("frmEmployees", "mnuEmployees");
            if (!rw)
                return nullptr;
            RecordWindowDriver::press(rw, "modify");
            c<QLineEdit>(rw, "txtTitle")->setText(words);
        }
        return rw;
    }
    // The edit changed after its save's outcome was not known.
    static void changeEdit(QWidget* w, const QString& window, const QString& words)
    {
        if (window.startsWith("incident"))
            c<QPlainTextEdit>(w, "txtDescription")->setPlainText(words);
        else if (window == "department new")
            c<QLineEdit>(w, "txtDepartment")->setText(words);
        else
            c<QLineEdit>(w, "txtTitle")->setText(words);
    }
    static void save(QWidget* w)
    {
        if (auto* m = qobject_cast<frmMarvolan*>(w))
            m->mnuSave_Click();
        else
            static_cast<RecordWindow*>(w)->cmdSave();
        QCoreApplication::processEvents();
    }
    // How many rows hold the words in the window's table.
    int stored(const QString& window, const QString& words)
    {
        if (window == "incident change")
            return count("SELECT COUNT(*) FROM HistoryLog WHERE ID = 1 AND Notes = '" + words +
                         " - Comment Added'") +
                   count("SELECT COUNT(*) FROM Tickets WHERE TicketID = 1 AND Description = '" + words + "'");
        if (window == "incident new")
            return count("SELECT COUNT(*) FROM Tickets WHERE Description = '" + words + "'");
        if (window == "department new")
            return count("SELECT COUNT(*) FROM Departments WHERE Department = '" + words + "'");
        return count("SELECT COUNT(*) FROM Employees WHERE Title = '" + words + "'");
    }

    // A lost-link case's row: the window's field the user edits (its column) and another column the
    // second copy changes, with the value it writes.
    struct Target
    {
        QString table;
        QString userColumn;
        QString otherColumn;
        QVariant otherValue;
    };
    static Target targetOf(const QString& window)
    {
        if (window.startsWith("incident"))
            return {"Tickets", "Description", "AssignedTo", window == "incident new" ? 1 : 2};
        if (window.startsWith("department"))
            return {"Departments", "Department", "Dept", "CSHORT"};
        if (window.startsWith("employee"))
            return {"Employees", "Ext", "Title", "C-TITLE"};
        if (window.startsWith("special"))
            return {"SpecialNumbers", "Ext", "Name", "C-NAME"};
        return {"Releases", "Comments", "ReleaseDate", "2030-01-02 00:00:00"};
    }
    // The rows a window's case starts from, besides the incident database's own.
    void seedFor(const QString& window)
    {
        if (window.startsWith("special")) {
            gcnDatabase->execute("INSERT INTO PhoneTypes (Type, Description) VALUES (77, 'Lost-link desk')");
            gcnDatabase->execute("INSERT INTO SpecialNumbers (Type, Name, Ext) VALUES (1, 'Lab', '400')");
        }
        if (window.startsWith("release")) {
            // The release edited is not the first in the window's list: another one comes before it.
            gcnDatabase->execute(
                "INSERT INTO Releases (Project, [Release], ReleaseDate, Comments) VALUES (1, "
                "'0.50.0000', '2025-12-01 00:00:00', 'first release')");
            gcnDatabase->execute(
                "INSERT INTO Releases (Project, [Release], ReleaseDate, Comments) VALUES (1, "
                "'1.00.0000', '2026-01-05 00:00:00', 'shipped')");
        }
    }
    // The release before the edited one is as it was seeded: nothing of the edit went into it.
    int firstReleaseUntouched()
    {
        return count("SELECT COUNT(*) FROM Releases WHERE Project = 1 AND [Release] = '0.50.0000' AND "
                     "Comments = 'first release' AND ReleaseDate = '2025-12-01 00:00:00'");
    }
    // Opens the window of the case and starts its edit: a new row with what it needs, or Modify of the
    // first row; then the user's field gets `words`.
    QWidget* beginEdit(const QString& window, const QString& words)
    {
        const bool isNew = window.endsWith(" new");
        if (window.startsWith("incident")) {
            QWidget* w = startEdit(window, words);
            typeUser(w, window, words);
            return w;
        }
        if (window.startsWith("department"))
            rw = RecordWindowDriver::openFrom(MainMenu::instance(), "cmdDepartment", "frmDept");
        else if (window.startsWith("employee"))
            rw = openFromMain("frmEmployees", "mnuEmployees");
        else if (window.startsWith("special"))
            rw = openFromMain("frmSpecial", "mnuSpecial");
        else
            rw = openFromMain("frmReleases", "mnuReleases");
        if (!rw)
            return nullptr;
        if (window == "release change") // the release after the first
            RecordWindowDriver::press(rw, "movelast");
        RecordWindowDriver::press(rw, isNew ? "new" : "modify");
        if (isNew && window.startsWith("department")) {
            c<QLineEdit>(rw, "txtDepartmentNo")->setText("NEW");
            c<QLineEdit>(rw, "txtDeptShort")->setText("Unk");
        } else if (isNew && window.startsWith("special")) {
            pick(c<QComboBox>(rw, "cboType"), "Lost-link desk");
            c<QLineEdit>(rw, "txtName")->setText("Desk");
        } else if (isNew) {
            auto* product = c<QComboBox>(rw, "cboProduct");
            product->setCurrentIndex(product->findData(1));
            c<QLineEdit>(rw, "txtRelease")->setText("2.00.0000");
            c<QLineEdit>(rw, "txtReleaseDate")->setText("02/03/2026");
        }
        typeUser(rw, window, words);
        return rw;
    }
    static void typeUser(QWidget* w, const QString& window, const QString& words)
    {
        if (window.startsWith("incident"))
            c<QPlainTextEdit>(w, "txtDescription")->setPlainText(words);
        else if (window.startsWith("department"))
            c<QLineEdit>(w, "txtDepartment")->setText(words);
        else if (window.startsWith("release"))
            c<QLineEdit>(w, "txtComments")->setText(words);
        else
            c<QLineEdit>(w, "txtPhone")->setText(words);
    }
    // The row of the case as its key finds it (a new one: the row the window added).
    QString rowWhere(const QString& window)
    {
        if (window == "incident change")
            return "TicketID = 1";
        if (window == "incident new")
            return "TicketID = 2";
        if (window == "department new")
            return "DepartmentNo = 2";
        if (window == "department change")
            return "DepartmentNo = 1";
        if (window.startsWith("special"))
            return "SpecialNumberID = " +
                   gcnDatabase
                       ->scalar(window == "special new" ? "SELECT MAX(SpecialNumberID) FROM SpecialNumbers"
                                                        : "SELECT MIN(SpecialNumberID) FROM SpecialNumbers")
                       .toString();
        if (window == "release new")
            return "Project = 1 AND [Release] = '2.00.0000'";
        if (window == "release change")
            return "Project = 1 AND [Release] = '1.00.0000'";
        return "EmployeeNo = " + rw->records().bookmark().toString();
    }
    static QString shownMode() { return QString::number(gintRecordMode[0]); }

private slots:
    void init()
    {
        fx.setUp();
        ConnectionAdapter::setServerWaitSeconds(2);
    }
    void cleanup()
    {
        ConnectionAdapter::setServerWaitSeconds(ConnectionAdapter::DefaultServerWaitSeconds);
        gudtINI.Opt0 = 0;
        delete rw.data();
        frmMarvolan::unload();
        MainMenu::unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (grsTickets)
            grsTickets->close();
        CloseMainDatabase();
        cutter.reset();
        db.drop();
        fx.tearDown();
    }

    // Saved while the link went with its commit and the server with it: "not known yet", Cancel, the edit
    // changed, Save once the server is back. An earlier save that was stored is said to be, and the edit
    // goes on from the row as stored (a second Save stores the changes made since); one that was not is
    // never reported: the edit on the screen is stored.
    void editChangedAfterNotKnownYet_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("storedEarlier");
        for (const char* window : {"incident change", "incident new", "department new", "employee change"}) {
            QTest::addRow("%s, earlier save stored", window) << QString(window) << true;
            QTest::addRow("%s, earlier save not stored", window) << QString(window) << false;
        }
    }
    void editChangedAfterNotKnownYet()
    {
        QFETCH(QString, window);
        QFETCH(bool, storedEarlier);
        openThroughCutter();
        const bool incident = window.startsWith("incident");
        const QString first = window == "department new" ? "UNKNOWN FIRST" : "first words";
        const QString second = window == "department new" ? "UNKNOWN SECOND" : "second words";
        if (incident) {
            // Mail to the requester on each save: only what was stored is mailed.
            gudtINI.Opt0 = -1;
            gcnDatabase->execute("UPDATE Employees SET Email = 'req100@example.com' WHERE EmployeeNo = 100");
        }
        QWidget* w = startEdit(window, first);
        QVERIFY(w);
        cutter->arm(incident ? QByteArray("BEGIN NOT ATOMIC")
                             : QByteArray("\x03"
                                          "COMMIT"),
                    {storedEarlier ? LinkCutter::Cut::AfterServer : LinkCutter::Cut::BeforeServer}, true);
        fx.fakes.messages->answers.enqueue(Mb::Cancel);
        save(w);
        QVERIFY2(boxes().join("|").contains("not known yet"), qPrintable(boxes().join("|")));
        QCOMPARE(cutter->cutsMade(), 1);
        QVERIFY(gintRecordMode[0] == RecordMode::Modify || gintRecordMode[0] == RecordMode::New);

        changeEdit(w, window, second);
        cutter->setAway(false);
        fx.fakes.messages->shown.clear();
        save(w);
        const QString told = boxes().join("|");
        if (storedEarlier) {
            QVERIFY2(told.contains("Your earlier save was stored; the changes made since are not saved yet"),
                     qPrintable(told));
            QCOMPARE(stored(window, first), 1);
            QCOMPARE(stored(window, second), 0);
            // Still an edit, of the row as stored, with the later change on the screen.
            QCOMPARE(gintRecordMode[0], short(RecordMode::Modify));
            if (incident) {
                QCOMPARE(c<QPlainTextEdit>(w, "txtDescription")->toPlainText(), second);
                // Only what was stored is mailed: the earlier save's change, not the one on the screen.
                QCOMPARE(fx.fakes.mail->sent.size(), 1);
                if (window == "incident change") // the comment it stored
                    QVERIFY(fx.fakes.mail->sent.last().body.contains(first));
                QVERIFY(!fx.fakes.mail->sent.last().body.contains(second));
            }
            fx.fakes.messages->shown.clear();
            save(w);
            QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join("|")));
        } else {
            QVERIFY2(!told.contains("earlier save"), qPrintable(told));
        }
        QCOMPARE(gintRecordMode[0], short(RecordMode::Browse));
        QCOMPARE(stored(window, second), 1);
        if (window == "incident change") {
            // The comment is in the history once: stored by the earlier save, or with the later one.
            QCOMPARE(count("SELECT COUNT(*) FROM HistoryLog WHERE ID = 1 AND Notes = 'first words - Comment "
                           "Added'"),
                     1);
        } else if (window == "incident new") {
            QCOMPARE(count("SELECT COUNT(*) FROM Tickets"), 2);
            // The new incident is number 2: shown, mailed, and the one holding the words; 1 is as it was.
            QCOMPARE(c<QLineEdit>(w, "txtTicketNo")->text(), QString("2"));
            QCOMPARE(
                count("SELECT COUNT(*) FROM Tickets WHERE TicketID = 2 AND Description = '" + second + "'"),
                1);
            QCOMPARE(count("SELECT COUNT(*) FROM Tickets WHERE TicketID = 1 AND Description = 'Incident 1'"),
                     1);
            if (storedEarlier)
                QCOMPARE(fx.fakes.mail->sent.first().subject,
                         QString("Status update for Incident number: 2"));
        } else if (window == "department new") {
            QCOMPARE(stored(window, first), 0);
            QCOMPARE(count("SELECT COUNT(*) FROM Departments"), 2);
        }
    }

    // A second copy changes the row between the lost save and the next Save: the next Save writes only
    // what the user changed and is guarded like any save, against the row as the edit began (earlier
    // save not stored) or as the earlier save stored it (stored). A field the other copy changed is told
    // as a conflict (named when both changed it), and never written over unseen.
    void secondCopyBetweenLostSaveAndNextSave_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("storedEarlier");
        QTest::addColumn<QString>("other"); // what the second copy changes: "both", "other only", "nothing"
        for (const char* window :
             {"incident change", "incident new", "department new", "department change", "employee change",
              "special new", "special change", "release new", "release change"}) {
            for (const bool storedEarlier : {true, false}) {
                if (!storedEarlier && QString(window).endsWith(" new"))
                    continue; // no row for the other copy to change
                for (const char* other : {"both", "other only", "nothing"})
                    QTest::addRow("%s, earlier save %s, %s changed", window,
                                  storedEarlier ? "stored" : "not stored", other)
                        << QString(window) << storedEarlier << QString(other);
            }
        }
    }
    void secondCopyBetweenLostSaveAndNextSave()
    {
        QFETCH(QString, window);
        QFETCH(bool, storedEarlier);
        QFETCH(QString, other);
        const bool bothChanged = other == "both";
        openThroughCutter();
        seedFor(window);
        const bool incident = window.startsWith("incident");
        const Target t = targetOf(window);
        QWidget* w = beginEdit(window, "FIRST");
        QVERIFY(w);
        cutter->arm(incident ? QByteArray("BEGIN NOT ATOMIC")
                             : QByteArray("\x03"
                                          "COMMIT"),
                    {storedEarlier ? LinkCutter::Cut::AfterServer : LinkCutter::Cut::BeforeServer}, true);
        fx.fakes.messages->answers.enqueue(Mb::Cancel);
        save(w);
        QVERIFY2(boxes().join("|").contains("not known yet"), qPrintable(boxes().join("|")));
        QCOMPARE(cutter->cutsMade(), 1);
        cutter->setAway(false);

        // The second copy, on a link of its own.
        const QString where = rowWhere(window);
        const QString column = bothChanged ? t.userColumn : t.otherColumn;
        const QVariant value = bothChanged ? QVariant("C-CHANGED") : t.otherValue;
        if (other != "nothing")
            QCOMPARE(
                db.other()->execute("UPDATE " + t.table + " SET " + column + " = ? WHERE " + where, {value}),
                1);

        typeUser(w, window, "SECOND");
        fx.fakes.messages->shown.clear();
        save(w);
        QString told = boxes().join("|");
        if (storedEarlier) {
            QVERIFY2(told.contains("Your earlier save was stored"), qPrintable(told));
            QCOMPARE(shownMode(), QString::number(RecordMode::Modify));
            fx.fakes.messages->shown.clear();
            save(w);
            told = boxes().join("|");
        }
        if (other == "nothing") {
            // Nobody else changed it: stored, with nothing more to tell, the earlier save's change kept.
            QVERIFY2(told.isEmpty(), qPrintable(told));
            QCOMPARE(shownMode(), QString::number(RecordMode::Browse));
            QCOMPARE(gcnDatabase->scalar("SELECT " + t.userColumn + " FROM " + t.table + " WHERE " + where)
                         .toString(),
                     QString("SECOND"));
            if (window.startsWith("release")) {
                QCOMPARE(firstReleaseUntouched(), 1);
                QCOMPARE(count("SELECT COUNT(*) FROM Releases"), window == "release new" ? 3 : 2);
            }
            if (window == "release change") // still on the release edited
                QCOMPARE(c<QLineEdit>(rw, "txtRelease")->text(), QString("1.00.0000"));
            return;
        }
        // Told as any conflict: the stored row shown with the user's entries, still an edit.
        QVERIFY2(told.contains("This Data has changed since you first found it"), qPrintable(told));
        if (bothChanged)
            QVERIFY2(told.contains("C-CHANGED"), qPrintable(told));
        QCOMPARE(shownMode(), QString::number(RecordMode::Modify));
        // Saved again after looking: stored, the other copy's change kept where the user left it.
        fx.fakes.messages->shown.clear();
        save(w);
        QCOMPARE(boxes(), QStringList{});
        QCOMPARE(shownMode(), QString::number(RecordMode::Browse));
        QCOMPARE(
            gcnDatabase->scalar("SELECT " + t.userColumn + " FROM " + t.table + " WHERE " + where).toString(),
            QString("SECOND"));
        if (!bothChanged)
            QCOMPARE(gcnDatabase
                         ->scalar("SELECT COUNT(*) FROM " + t.table + " WHERE " + where + " AND " +
                                      t.otherColumn + " = ?",
                                  {t.otherValue})
                         .toInt(),
                     1);
        if (window.endsWith(" new")) // stored once, and listed once
            QCOMPARE(count("SELECT COUNT(*) FROM " + t.table + " WHERE " + t.userColumn + " = 'SECOND'"), 1);
        if (window.startsWith("release"))
            QCOMPARE(firstReleaseUntouched(), 1);
        if (window == "release change")
            QCOMPARE(c<QLineEdit>(rw, "txtRelease")->text(), QString("1.00.0000"));
    }

    // A release whose lost save was stored and which another copy then deleted: the next Save says the
    // earlier save was stored and the release cannot be found again, writes nothing, and no other release
    // takes the edit.
    void releaseDeletedAfterItsEarlierSave()
    {
        openThroughCutter();
        seedFor("release change");
        QWidget* w = beginEdit("release change", "FIRST");
        QVERIFY(w);
        cutter->arm(QByteArray("\x03"
                               "COMMIT"),
                    {LinkCutter::Cut::AfterServer}, true);
        fx.fakes.messages->answers.enqueue(Mb::Cancel);
        save(w);
        QVERIFY2(boxes().join("|").contains("not known yet"), qPrintable(boxes().join("|")));
        cutter->setAway(false);
        QCOMPARE(db.other()->execute("DELETE FROM Releases WHERE " + rowWhere("release change")), 1);
        typeUser(w, "release change", "SECOND");
        fx.fakes.messages->shown.clear();
        save(w);
        const QString told = boxes().join("|");
        QVERIFY2(told.contains("The stored record could not be found again"), qPrintable(told));
        QCOMPARE(shownMode(), QString::number(RecordMode::Browse));
        QCOMPARE(firstReleaseUntouched(), 1);
        QCOMPARE(count("SELECT COUNT(*) FROM Releases"), 1);
        QCOMPARE(count("SELECT COUNT(*) FROM Releases WHERE Comments = 'SECOND'"), 0);
    }

    // The same edit saved again after "not known yet": its own earlier save is looked for; found stored,
    // nothing is written and the window leaves the edit without a word.
    void unchangedEditSavedAgain_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("storedEarlier");
        for (const char* window : {"incident new", "incident change", "department new", "employee change"}) {
            QTest::addRow("%s, stored", window) << QString(window) << true;
            QTest::addRow("%s, not stored", window) << QString(window) << false;
        }
    }
    void unchangedEditSavedAgain()
    {
        QFETCH(QString, window);
        QFETCH(bool, storedEarlier);
        openThroughCutter();
        const bool incident = window.startsWith("incident");
        QWidget* w = beginEdit(window, "FIRST");
        QVERIFY(w);
        cutter->arm(incident ? QByteArray("BEGIN NOT ATOMIC")
                             : QByteArray("\x03"
                                          "COMMIT"),
                    {storedEarlier ? LinkCutter::Cut::AfterServer : LinkCutter::Cut::BeforeServer}, true);
        fx.fakes.messages->answers.enqueue(Mb::Cancel);
        save(w);
        QVERIFY2(boxes().join("|").contains("not known yet"), qPrintable(boxes().join("|")));
        cutter->setAway(false);
        fx.fakes.messages->shown.clear();
        save(w);
        QCOMPARE(boxes(), QStringList{});
        QCOMPARE(shownMode(), QString::number(RecordMode::Browse));
        const Target t = targetOf(window);
        QCOMPARE(count("SELECT COUNT(*) FROM " + t.table + " WHERE " + t.userColumn + " = 'FIRST'"), 1);
        if (window == "department new") { // listed once
            QCOMPARE(rw->records().recordCount(), count("SELECT COUNT(*) FROM Departments"));
            QCOMPARE(glngRecordCount[0], count("SELECT COUNT(*) FROM Departments"));
        }
    }

    // A new row whose commit was cut before the server got it is run again at once: stored once, and
    // listed once.
    void newRowRunAgainListedOnce()
    {
        openThroughCutter();
        QWidget* w = beginEdit("department new", "RERUN");
        QVERIFY(w);
        cutter->arm(QByteArray("\x03"
                               "COMMIT"),
                    {LinkCutter::Cut::BeforeServer});
        save(w);
        QCOMPARE(cutter->cutsMade(), 1);
        QCOMPARE(boxes(), QStringList{});
        QCOMPARE(count("SELECT COUNT(*) FROM Departments WHERE Department = 'RERUN'"), 1);
        QCOMPARE(rw->records().recordCount(), 2);
        RecordWindowDriver::press(rw, "movelast");
        QCOMPARE(c<QLineEdit>(rw, "txtDepartment")->text(), QString("RERUN"));
        QCOMPARE(glngRecordPosition[0], 2);
    }

    // Leaving an edit whose save is not known yet (Cancel, New, closing the window): the save is looked up
    // first and the user told what became of it; a stored save is never called unsaved, a save not stored
    // is dropped only when the user says, and nothing is stored twice.
    void leaveAfterNotKnown_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("storedEarlier");
        for (const char* window : {"incident new", "department new", "employee change"})
            for (const char* action : {"cancel", "new", "close"})
                for (const bool stored : {true, false})
                    if (QString(window).startsWith("incident") || QString(action) != "new")
                        QTest::addRow("%s, %s, %s", window, action, stored ? "stored" : "not stored")
                            << QString(window) << QString(action) << stored;
    }
    void leaveAfterNotKnown()
    {
        QFETCH(QString, window);
        QFETCH(QString, action);
        QFETCH(bool, storedEarlier);
        openThroughCutter();
        const bool incident = window.startsWith("incident");
        QWidget* w = beginEdit(window, "FIRST");
        QVERIFY(w);
        cutter->arm(incident ? QByteArray("BEGIN NOT ATOMIC")
                             : QByteArray("\x03"
                                          "COMMIT"),
                    {storedEarlier ? LinkCutter::Cut::AfterServer : LinkCutter::Cut::BeforeServer}, true);
        fx.fakes.messages->answers.enqueue(Mb::Cancel);
        save(w);
        QVERIFY2(boxes().join("|").contains("not known yet"), qPrintable(boxes().join("|")));
        cutter->setAway(false);
        fx.fakes.messages->shown.clear();
        fx.fakes.messages->answers.enqueue(Mb::Yes); // the question of a save not stored: leave it
        if (action == "cancel") {
            if (incident)
                static_cast<frmMarvolan*>(w)->mnuCancel_Click();
            else
                RecordWindowDriver::press(w, "cancel");
        } else if (action == "new") {
            if (incident)
                static_cast<frmMarvolan*>(w)->mnuNew_Click();
            else
                RecordWindowDriver::press(w, "new");
        } else {
            w->close();
        }
        QCoreApplication::processEvents();
        const QString told = boxes().join("|");
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY2(!told.contains("have not been saved") || !storedEarlier, qPrintable(told));
        QVERIFY2(told.contains(storedEarlier ? "was stored" : "was not stored"), qPrintable(told));
        const Target t = targetOf(window);
        QCOMPARE(count("SELECT COUNT(*) FROM " + t.table + " WHERE " + t.userColumn + " = 'FIRST'"),
                 storedEarlier ? 1 : 0);
        if (action == "new") {
            QCOMPARE(shownMode(), QString::number(RecordMode::New));
        } else if (action == "cancel") {
            QCOMPARE(shownMode(), QString::number(RecordMode::Browse));
        }
        if (action != "close" && window == "department new") // a stored row is among the rows
            QCOMPARE(rw->records().recordCount(), count("SELECT COUNT(*) FROM Departments"));
    }

    // Cancel over an edit whose save's outcome was not known, each box answered both ways. Every question
    // asks whether to abandon the changes: Yes leaves the edit (and its pending save), No keeps both on the
    // screen. A save found stored shows the row as stored, a new one among the window's rows.
    void leaveBoxAnsweredBothWays_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("answer");
        const char* const outcomes[] = {"stored", "stored, changed since", "not stored", "not known yet",
                                        "cannot be checked"};
        for (const char* window : {"incident change", "incident new", "department new"}) {
            for (const char* outcome : outcomes) {
                const QString o(outcome);
                if (QString(window) == "incident new" && !o.startsWith("stored"))
                    continue;        // the same boxes as a change's
                if (o == "stored") { // told, nothing asked
                    QTest::addRow("%s, %s", window, outcome) << QString(window) << o << int(Mb::OK);
                    continue;
                }
                for (const int answer : {int(Mb::Yes), int(Mb::No)})
                    QTest::addRow("%s, %s, %s", window, outcome, answer == Mb::Yes ? "Yes" : "No")
                        << QString(window) << o << answer;
            }
        }
    }
    void leaveBoxAnsweredBothWays()
    {
        QFETCH(QString, window);
        QFETCH(QString, outcome);
        QFETCH(int, answer);
        const bool uncheckable = outcome == "cannot be checked";
        CommitLookup::setSessionReadsFail(uncheckable);
        struct Restore
        {
            ~Restore() { CommitLookup::setSessionReadsFail(false); }
        } restore;
        openThroughCutter();
        const bool incident = window.startsWith("incident");
        const QString first = window == "department new" ? "FIRST WORDS" : "first words";
        const QString second = window == "department new" ? "LATER WORDS" : "later words";
        QWidget* w = beginEdit(window, first);
        QVERIFY(w);
        const int shownBefore = incident ? grsTickets->recordCount() : 0;
        const bool storedEarlier = outcome != "not stored";
        const bool away = outcome == "not known yet";
        cutter->arm(incident ? QByteArray("BEGIN NOT ATOMIC")
                             : QByteArray("\x03"
                                          "COMMIT"),
                    {storedEarlier ? LinkCutter::Cut::AfterServer : LinkCutter::Cut::BeforeServer}, true);
        fx.fakes.messages->answers.enqueue(Mb::Cancel);
        save(w);
        QCOMPARE(cutter->cutsMade(), 1);
        QVERIFY2(boxes().join("|").contains(uncheckable ? "cannot be checked" : "not known yet"),
                 qPrintable(boxes().join("|")));
        const bool changedSince = outcome != "stored";
        if (changedSince)
            typeUser(w, window, second);
        const QString onScreen = changedSince ? second : first;
        cutter->setAway(away);
        // The server comes back once the question is on the screen.
        fx.fakes.messages->onShow = [&](const ShownBox&) { cutter->setAway(false); };
        fx.fakes.messages->shown.clear();
        fx.fakes.messages->answers.enqueue(answer);
        if (incident)
            static_cast<frmMarvolan*>(w)->mnuCancel_Click();
        else
            RecordWindowDriver::press(w, "cancel");
        QCoreApplication::processEvents();
        fx.fakes.messages->onShow = nullptr;
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        const ShownBox box = fx.fakes.messages->shown.first();
        if (outcome == "stored") {
            QVERIFY2(box.text.contains("was stored."), qPrintable(box.text));
            QCOMPARE(box.buttons & 7, int(Mb::OKOnly));
        } else {
            // A question: whether to abandon the changes, No (keeping them) by default.
            QVERIFY2(box.text.contains("Do you want to abandon the changes"), qPrintable(box.text));
            QCOMPARE(box.buttons & 7, int(Mb::YesNo));
            QCOMPARE(box.buttons & Mb::DefaultButton2, int(Mb::DefaultButton2));
            const QString says = outcome == "stored, changed since" ? "earlier save of this"
                                 : outcome == "not stored"          ? "was not stored"
                                                                    : outcome;
            QVERIFY2(box.text.contains(says), qPrintable(box.text));
            for (const char* other : {"not known yet", "cannot be checked"})
                if (QString(other) != outcome)
                    QVERIFY2(!box.text.contains(other), qPrintable(box.text));
        }
        const Target t = targetOf(window);
        const int storedRows = storedEarlier ? 1 : 0;
        QCOMPARE(count("SELECT COUNT(*) FROM " + t.table + " WHERE " + t.userColumn + " = '" + first + "'"),
                 storedRows);
        QCOMPARE(count("SELECT COUNT(*) FROM " + t.table + " WHERE " + t.userColumn + " = '" + second + "'"),
                 0);
        auto shownText = [&] {
            return incident ? c<QPlainTextEdit>(w, "txtDescription")->toPlainText()
                            : c<QLineEdit>(w, "txtDepartment")->text();
        };
        if (answer == Mb::No) {
            // The edit stays as typed, still an edit, with its save's outcome still to be settled.
            QCOMPARE(shownMode(),
                     QString::number(window.endsWith(" new") ? RecordMode::New : RecordMode::Modify));
            QCOMPARE(shownText(), onScreen);
            return;
        }
        QCOMPARE(shownMode(), QString::number(RecordMode::Browse));
        if (window == "incident change") // the incident as stored now
            QCOMPARE(shownText(), storedEarlier ? first : QString("Incident 1"));
        if (window == "incident new" && storedEarlier) {
            // The new incident joins the window's rows.
            QCOMPARE(grsTickets->recordCount(), shownBefore + 1);
            QCOMPARE(glngRecordCount[0], grsTickets->recordCount());
        }
        if (window == "department new")
            QCOMPARE(rw->records().recordCount(), count("SELECT COUNT(*) FROM Departments"));
    }

    // Delete again after its outcome was not known (the old session could not be ended to look): the row
    // is gone, by this user's own Delete, and the user is told so (a table with a key column, and one with
    // a key of several).
    void deleteAgainAfterNotKnown_data()
    {
        QTest::addColumn<QString>("window");
        // Away between: the next Delete meets the server away, and is told that the earlier one is still not
        // known; the one after it, once the server is back, finds the row gone.
        QTest::addColumn<bool>("awayBetween");
        QTest::newRow("department") << "department" << false;
        QTest::newRow("department, server away between") << "department" << true;
        QTest::newRow("release") << "release" << false;
        QTest::newRow("release, server away between") << "release" << true;
    }
    void deleteAgainAfterNotKnown()
    {
        QFETCH(QString, window);
        QFETCH(bool, awayBetween);
        CommitLookup::setSessionReadsFail(true);
        struct Restore
        {
            ~Restore() { CommitLookup::setSessionReadsFail(false); }
        } restore;
        openThroughCutter();
        seedFor(window);
        if (window == "department") {
            rw = RecordWindowDriver::openFrom(MainMenu::instance(), "cmdDepartment", "frmDept");
        } else {
            rw = openFromMain("frmReleases", "mnuReleases");
            if (rw)
                RecordWindowDriver::press(rw, "movelast");
        }
        QVERIFY(rw);
        const QString where =
            window == "department" ? "Departments" : "Releases WHERE " + rowWhere("release change");
        // The row's own values ride only in the delete's run (its guard), not in its preparing.
        cutter->arm(window == "department" ? "Support" : "shipped", {LinkCutter::Cut::AfterServer});
        fx.fakes.messages->answers.enqueue(Mb::Yes);
        try {
            RecordWindowDriver::press(rw, "delete");
            QVERIFY2(boxes().join("|").contains("not known yet"), qPrintable(boxes().join("|")));
            QCOMPARE(count("SELECT COUNT(*) FROM " + where), 0);
            fx.fakes.messages->shown.clear();
            if (awayBetween && window == "release") {
                // The release's row, read again after the first Delete, is gone: the second Delete tells that
                // the earlier one was stored, then meets the server away as it reads the rows; the user
                // presses Retry once it is back.
                cutter->setAway(true);
                fx.fakes.messages->onShow = [this](const ShownBox& box) {
                    if (box.text.contains("cannot be reached")) {
                        cutter->setAway(false);
                        fx.fakes.messages->answers.enqueue(Mb::Retry);
                    }
                };
                fx.fakes.messages->answers.enqueue(Mb::Yes);
                RecordWindowDriver::press(rw, "delete");
                fx.fakes.messages->onShow = nullptr;
                cutter->setAway(false);
                const QString told = boxes().join("|");
                QVERIFY2(!told.contains("Unexpected"), qPrintable(told));
                QVERIFY2(told.contains("The record was deleted: your earlier Delete was stored"),
                         qPrintable(told));
                QVERIFY(fx.fakes.terminator->ends.isEmpty());
                QCOMPARE(shownMode(), QString::number(RecordMode::Browse));
                QCOMPARE(rw->records().recordCount(), count("SELECT COUNT(*) FROM Releases"));
                QCOMPARE(firstReleaseUntouched(), 1);
                return;
            }
            if (awayBetween) {
                cutter->setAway(true);
                fx.fakes.messages->answers.enqueue(Mb::Yes);
                RecordWindowDriver::press(rw, "delete");
                cutter->setAway(false);
                const QString away = boxes().join("|");
                QVERIFY2(!away.contains("Unexpected"), qPrintable(away));
                QVERIFY2(away.contains("Whether your earlier Delete of it was stored is not known yet"),
                         qPrintable(away));
                QCOMPARE(shownMode(), QString::number(RecordMode::Browse));
                fx.fakes.messages->shown.clear();
            }
            fx.fakes.messages->answers.enqueue(Mb::Yes);
            RecordWindowDriver::press(rw, "delete");
        } catch (const ProgramEnded&) {
            QFAIL(qPrintable("the program ended: " + boxes().join("|")));
        }
        const QString told = boxes().join("|");
        QVERIFY2(told.contains("The record was deleted: your earlier Delete was stored"), qPrintable(told));
        QVERIFY2(!told.contains("another user"), qPrintable(told));
        if (window == "release")
            QCOMPARE(firstReleaseUntouched(), 1);
    }

    // A Delete whose link is cut on its way, in each kind of window (a key column, a hidden key, a key of
    // several columns): the program stays up, and the user is told whether the row was deleted; a row not
    // deleted stays shown for Delete to be chosen again.
    void deleteCutOnItsWay_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("deleted");
        // Away: the server cannot be reached once the link is gone, so the link is not made again. "at its
        // prepare": the link goes as the delete is prepared; "before": the server is away when Delete is
        // pressed.
        QTest::addColumn<QString>("away");
        for (const char* window : {"department", "special", "release"}) {
            QTest::addRow("%s, cut after the server ran it", window) << QString(window) << true << QString();
            QTest::addRow("%s, cut before the server got it", window)
                << QString(window) << false << QString();
            QTest::addRow("%s, cut at its prepare, server away", window)
                << QString(window) << false << QString("at its prepare");
            QTest::addRow("%s, server away before", window) << QString(window) << false << QString("before");
        }
    }
    void deleteCutOnItsWay()
    {
        QFETCH(QString, window);
        QFETCH(bool, deleted);
        QFETCH(QString, away);
        openThroughCutter();
        seedFor(window);
        // The row deleted, and the value that rides only in its delete (the delete's guard).
        QString where, value;
        if (window == "department") {
            rw = RecordWindowDriver::openFrom(MainMenu::instance(), "cmdDepartment", "frmDept");
            where = "Departments WHERE DepartmentNo = 1";
            value = "Support";
        } else if (window == "special") {
            rw = openFromMain("frmSpecial", "mnuSpecial");
            where = "SpecialNumbers WHERE Name = 'Lab'";
            value = "Lab";
        } else {
            rw = openFromMain("frmReleases", "mnuReleases");
            where = "Releases WHERE Project = 1 AND [Release] = '1.00.0000'";
            value = "shipped";
        }
        QVERIFY(rw);
        if (window == "release") // the release after the first
            RecordWindowDriver::press(rw, "movelast");
        const QByteArray table = where.section(' ', 0, 0).toUtf8();
        if (away == "at its prepare")
            cutter->arm("DELETE FROM `" + table + "`", {LinkCutter::Cut::AfterServer}, true);
        else if (away == "before")
            cutter->setAway(true);
        else
            cutter->arm(value.toUtf8(),
                        {deleted ? LinkCutter::Cut::AfterServer : LinkCutter::Cut::BeforeServer});
        // A window that reads its row again to show it meets the server away: the user presses Retry once
        // it is back.
        fx.fakes.messages->onShow = [this](const ShownBox& box) {
            if (box.text.contains("cannot be reached")) {
                cutter->setAway(false);
                fx.fakes.messages->answers.enqueue(Mb::Retry);
            }
        };
        fx.fakes.messages->answers.enqueue(Mb::Yes);
        try {
            RecordWindowDriver::press(rw, "delete");
        } catch (const ProgramEnded&) {
            QFAIL(qPrintable("the program ended: " + boxes().join("|")));
        }
        fx.fakes.messages->onShow = nullptr;
        QCOMPARE(cutter->cutsMade(), away == "before" ? 0 : 1);
        cutter->setAway(false);
        QVERIFY(fx.fakes.terminator->ends.isEmpty());
        const QString told = boxes().join("|");
        QVERIFY2(!told.contains("Unexpected"), qPrintable(told));
        QCOMPARE(count("SELECT COUNT(*) FROM " + where), deleted ? 0 : 1);
        // Another row shown after a delete (none left but the release before it), or the row kept.
        QCOMPARE(shownMode(), QString::number(deleted && window != "release" ? RecordMode::NoRecords
                                                                             : RecordMode::Browse));
        if (deleted) {
            QVERIFY2(!told.contains("not deleted"), qPrintable(told));
        } else {
            QVERIFY2(told.contains("the record was not deleted") && told.contains("choose Delete again"),
                     qPrintable(told));
            QCOMPARE(rw->records().recordCount(), count("SELECT COUNT(*) FROM " + where.section(' ', 0, 0)));
        }
        if (window == "release") {
            QCOMPARE(firstReleaseUntouched(), 1);
            QCOMPARE(c<QLineEdit>(rw, "txtRelease")->text(), QString(deleted ? "0.50.0000" : "1.00.0000"));
        }
    }

    // Modify of a row another copy deleted meanwhile: told, as a save is.
    void modifyOfRowDeletedMeanwhile()
    {
        openThroughCutter();
        gcnDatabase->execute(
            "INSERT INTO Departments (DepartmentNo, Department, Dept) VALUES (2, 'Sales', 'SAL')");
        rw = RecordWindowDriver::openFrom(MainMenu::instance(), "cmdDepartment", "frmDept");
        QVERIFY(rw);
        RecordWindowDriver::press(rw, "movelast");
        QCOMPARE(c<QLineEdit>(rw, "txtDepartment")->text(), QString("Sales"));
        QCOMPARE(db.other()->execute("DELETE FROM Departments WHERE DepartmentNo = 2"), 1);
        fx.fakes.messages->shown.clear();
        RecordWindowDriver::press(rw, "modify");
        QVERIFY2(boxes().join("|").contains("deleted by another user"), qPrintable(boxes().join("|")));
        QCOMPARE(shownMode(), QString::number(RecordMode::Browse));
    }

    // The lookup waits for the old session to leave (here it is killed in a large change, which it rolls
    // back first): the wait is shown from its first step with Cancel, and Cancel leaves the outcome not
    // known.
    void lookupWaitShownWithCancel()
    {
        // The test's own reads wait on a server busy with the change: on a loaded machine they may take
        // longer than the short wait the other cases use to see a server away.
        ConnectionAdapter::setServerWaitSeconds(ConnectionAdapter::DefaultServerWaitSeconds);
        db.create(IncidentDb::MariaDB, fx);
        LookupWaitView::install();
        gcnDatabase->execute("CREATE TABLE Big (N INT PRIMARY KEY, V INT) ENGINE=InnoDB");
        gcnDatabase->execute("INSERT INTO Big SELECT seq, 0 FROM seq_1_to_600000");
        const QString cs = gstrDBConnect;
        std::atomic<qint64> session{0};
        std::thread change([&] {
            try {
                auto holder = DbConnection::open(cs);
                session = holder->scalar("SELECT CONNECTION_ID()").toLongLong();
                holder->beginTrans();
                holder->execute("UPDATE Big SET V = V + 1");
            } catch (const AppError&) {
                // killed by the lookup
            }
        });
        QElapsedTimer waited;
        waited.start();
        while (session == 0 ||
               gcnDatabase
                       ->scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ? AND "
                                "INFO LIKE 'UPDATE Big%' AND TIME_MS > 100",
                                {session.load()})
                       .toInt() == 0) {
            if (waited.elapsed() > 20000) {
                change.join();
                QFAIL("the change never ran");
            }
            QThread::msleep(5);
        }
        WriteMark mark;
        mark.mark = WriteMark::freshMark();
        mark.session = session;
        // Looked up on a link made after the old one, as after a lost link.
        auto looker = DbConnection::open(cs);
        qint64 unused = 0;
        QVERIFY(CommitLookup(*looker).readSession(&unused, &mark.serverStart));
        bool sawBox = false;
        QTimer cancel;
        QObject::connect(&cancel, &QTimer::timeout, [&] {
            QDialog* box = LookupWaitView::shownBox();
            if (!box || !box->isVisible())
                return;
            sawBox = true;
            box->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        });
        cancel.start(0);
        const auto outcome = CommitLookup(*looker).look(mark, 30000);
        cancel.stop();
        change.join();
        QVERIFY(sawBox);
        QCOMPARE(int(outcome), int(CommitLookup::Outcome::NotKnown));
        QVERIFY(!LookupWaitView::shownBox());
    }

    // A lost commit that left no mark (the session could not be read for it, or the route writes none):
    // the box says whether it was stored cannot be checked, with Cancel as its default, and nothing is
    // written again until the user chooses Retry, a later Save included.
    void noMarkCannotBeCheckedCancelByDefault_data()
    {
        QTest::addColumn<bool>("odbc");
        QTest::newRow("server") << false;
        QTest::newRow("odbc") << true;
    }
    void noMarkCannotBeCheckedCancelByDefault()
    {
        QFETCH(bool, odbc);
        CommitLookup::setSessionReadsFail(true);
        struct Restore
        {
            ~Restore() { CommitLookup::setSessionReadsFail(false); }
        } restore;
        openThroughCutter(odbc);
        QCOMPARE(gcnDatabase->engine(), odbc ? DbEngine::ODBC : DbEngine::MySQL);
        QWidget* w = startEdit("department new", "NO MARK");
        QVERIFY(w);
        cutter->arm(QByteArray("\x03"
                               "COMMIT"),
                    {LinkCutter::Cut::AfterServer});
        fx.fakes.messages->answers.enqueue(Mb::Cancel);
        save(w);
        QCOMPARE(cutter->cutsMade(), 1);
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        const ShownBox box = fx.fakes.messages->shown.last();
        QVERIFY2(box.text.contains("cannot be checked"), qPrintable(box.text));
        QVERIFY(!box.text.contains("looks for this save"));
        QCOMPARE(box.buttons & Mb::DefaultButton2, Mb::DefaultButton2);
        QCOMPARE(gintRecordMode[0], short(RecordMode::New));
        QCOMPARE(stored("department new", "NO MARK"), 1);
        // Save again: asked again before anything is written.
        fx.fakes.messages->shown.clear();
        fx.fakes.messages->answers.enqueue(Mb::Cancel);
        save(w);
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY(fx.fakes.messages->shown.last().text.contains("cannot be checked"));
        QCOMPARE(stored("department new", "NO MARK"), 1);
        QCOMPARE(gintRecordMode[0], short(RecordMode::New));
    }

    // A save cut at its commit without a mark: for a new row the box offers to show the rows stored since
    // the save began, the saved one among them when it was stored, while the edit stays on the screen and
    // nothing is written (Cancel). A change of a stored row offers no list.
    void noMarkOffersRowsStoredSince_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("storedEarlier");
        for (const char* window : {"incident new", "department new"}) {
            QTest::addRow("%s, stored", window) << QString(window) << true;
            QTest::addRow("%s, not stored", window) << QString(window) << false;
        }
        QTest::newRow("employee change, stored") << QString("employee change") << true;
    }
    void noMarkOffersRowsStoredSince()
    {
        QFETCH(QString, window);
        QFETCH(bool, storedEarlier);
        CommitLookup::setSessionReadsFail(true);
        struct Restore
        {
            ~Restore() { CommitLookup::setSessionReadsFail(false); }
        } restore;
        openThroughCutter();
        const QString words = window == "department new" ? "LISTED ROW" : "listed row";
        QWidget* w = startEdit(window, words);
        QVERIFY(w);
        cutter->arm(window == "incident new" ? QByteArray("BEGIN NOT ATOMIC")
                                             : QByteArray("\x03"
                                                          "COMMIT"),
                    {storedEarlier ? LinkCutter::Cut::AfterServer : LinkCutter::Cut::BeforeServer});
        QString label, listed;
        // The not-known box's button pressed while it is open; the list box answers OK, the other Cancel
        // (their defaults).
        fx.fakes.messages->onShow = [&](const ShownBox& b) {
            if (b.action) {
                label = b.actionLabel;
                b.action();
            } else if (b.text.contains("this save began")) {
                listed = b.text;
            }
        };
        save(w);
        fx.fakes.messages->onShow = nullptr;
        QCOMPARE(cutter->cutsMade(), 1);
        QVERIFY2(boxes().join("|").contains("cannot be checked"), qPrintable(boxes().join("|")));
        QCOMPARE(stored(window, words), storedEarlier ? 1 : 0);
        if (window == "employee change") {
            QVERIFY(label.isEmpty());
            QVERIFY(listed.isEmpty());
            return;
        }
        QCOMPARE(label, QString("Show Rows Stored Since"));
        QVERIFY2(!listed.isEmpty(), qPrintable(boxes().join("|"))); // read, not failed
        QVERIFY2(listed.contains(words) == storedEarlier, qPrintable(listed));
        // Incidents are listed by their open date, which holds no time: the list says so.
        if (window == "incident new" && storedEarlier)
            QVERIFY2(listed.contains("the list is by day"), qPrintable(listed));
        // The edit stays as typed, still new.
        QCOMPARE(gintRecordMode[0], short(RecordMode::New));
        if (window == "incident new")
            QCOMPARE(c<QPlainTextEdit>(w, "txtDescription")->toPlainText(), words);
        else
            QCOMPARE(c<QLineEdit>(w, "txtDepartment")->text(), words);
    }

    // A window that finds its rows by a hidden key (Special Numbers) offers no list of rows stored since a
    // save began, and reads none: nothing but the not-known box is shown, and nothing written again.
    void noListWhereRowsHaveNoKeyColumn()
    {
        CommitLookup::setSessionReadsFail(true);
        struct Restore
        {
            ~Restore() { CommitLookup::setSessionReadsFail(false); }
        } restore;
        openThroughCutter();
        seedFor("special new");
        QWidget* w = beginEdit("special new", "LISTED");
        QVERIFY(w);
        cutter->arm(QByteArray("\x03"
                               "COMMIT"),
                    {LinkCutter::Cut::AfterServer});
        bool offered = false;
        fx.fakes.messages->onShow = [&](const ShownBox& b) { offered = offered || bool(b.action); };
        save(w);
        fx.fakes.messages->onShow = nullptr;
        QCOMPARE(cutter->cutsMade(), 1);
        QVERIFY(!offered);
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY2(boxes().join("|").contains("cannot be checked"), qPrintable(boxes().join("|")));
        QCOMPARE(count("SELECT COUNT(*) FROM SpecialNumbers WHERE Ext = 'LISTED'"), 1);
        QCOMPARE(shownMode(), QString::number(RecordMode::New));
    }

    // New over an incident whose save is not known yet: the new incident is its own save, never reported
    // as stored by the earlier one.
    void newAfterNotKnownIsItsOwnSave()
    {
        openThroughCutter();
        QWidget* w = startEdit("incident new", "incident A");
        QVERIFY(w);
        cutter->arm("BEGIN NOT ATOMIC", {LinkCutter::Cut::AfterServer}, true);
        fx.fakes.messages->answers.enqueue(Mb::Cancel);
        save(w);
        QVERIFY(boxes().join("|").contains("not known yet"));
        cutter->setAway(false);
        auto* m = static_cast<frmMarvolan*>(w);
        fx.fakes.messages->answers.enqueue(Mb::Yes); // the typed changes are dropped
        m->mnuNew_Click();
        QCOMPARE(gintRecordMode[0], short(RecordMode::New));
        startEdit("incident new", "incident B");
        fx.fakes.messages->shown.clear();
        save(w);
        QCOMPARE(count("SELECT COUNT(*) FROM Tickets WHERE Description = 'incident A'"), 1);
        QCOMPARE(count("SELECT COUNT(*) FROM Tickets WHERE Description = 'incident B'"), 1);
        QCOMPARE(count("SELECT COUNT(*) FROM Tickets"), 3);
    }
};

int main(int argc, char** argv)
{
    TestFixture::prepareProcessEnvironment();
    QApplication app(argc, argv);
    if (!TestFixture::mariadb()) {
        std::puts("SKIP: no MariaDB server (MARVOLAN_TEST_MYSQL_PORT unset)");
        return 77;
    }
    TestConnectionLostUi tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "test_connection_lost_ui.moc"
