/*
 * Gives the lost-link window tests their shared steps. openThroughCutter makes the incident
 * database and points gcnDatabase at it through a LinkCutter relay. startEdit or beginEdit opens a
 * window by its case name and fills the user's field, save presses Save, and stored, rowWhere and
 * firstReleaseUntouched read back what reached the tables. The case name picks each branch by its
 * start (incident, department, employee, special, release) and by its end (new or change). setUp
 * comes before openThroughCutter, and tearDown undoes the work in reverse order: windows,
 * connection, relay, database, fixture.
 */
#pragma once

// What the lost-link window tests share: the incident database on the test server, the program's
// connection to it through a relay that cuts the link on a chosen statement, and the windows' edits.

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

class LostLinkWindows
{
protected:
    // Its setUp and tearDown bracket each test, and its fake message service records the boxes the
    // windows show.
    TestFixture fx;
    IncidentDb db;
    // Made in openThroughCutter and reset in tearDown only after the program's connection is
    // closed.
    std::unique_ptr<LinkCutter> cutter;
    // QPointer reads null once the window is deleted elsewhere, so tearDown's delete of rw.data()
    // is harmless then.
    QPointer<RecordWindow> rw;

    // Dereferences without a check: LOST_LINK_TEST_MAIN has already ended the run when mariadb()
    // gave nothing.
    static TestFixture::MariaDB server() { return *TestFixture::mariadb(); }

    // The database made, and the program's connection through the relay (odbc: through unixODBC and
    // MariaDB Connector/ODBC).
    void openThroughCutter(bool odbc = false)
    {
        db.create(IncidentDb::MariaDB, fx);
        db.addTicket(1, 1);
        // The relay forwards to the server's port, and the connect string below names the relay's
        // own port, so the program's traffic passes through it.
        cutter = std::make_unique<LinkCutter>(server().port);
        gstrDBConnect =
            odbc ? TestDatabase::mariadbOdbcConnectString("127.0.0.1", cutter->port(), db.databaseName(),
                                                          server().user, server().password)
                 : DatabaseSetup::mysqlConnectString("127.0.0.1", cutter->port(), db.databaseName(),
                                                     server().user, server().password);
        // Opened last, once gstrDBConnect names the relay port.
        gcnDatabase = DbConnection::open(gstrDBConnect);
    }
    // Texts of the message boxes the fake recorded, in the order of its shown list.
    QStringList boxes() const
    {
        QStringList out;
        for (const ShownBox& b : fx.fakes.messages->shown)
            out << b.text;
        return out;
    }
    // Uses the program's own connection; a null or non-numeric result gives 0 through toInt.
    int count(const QString& sql) { return gcnDatabase->scalar(sql).toInt(); }
    static void pick(QComboBox* c, const QString& text)
    {
        // findText gives -1 for a missing text, which leaves no selection; the QVERIFY2 then fails
        // with the text as its message, returning from pick only and not from the calling test.
        c->setCurrentIndex(c->findText(text));
        QVERIFY2(c->currentIndex() >= 0, qPrintable(text));
    }
    // A missing child ends the whole run with qFatal rather than failing one test, so the names
    // must match the windows' object names.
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
            // A new ticket needs every combo set before Save; the words go into the description.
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
                // Any other incident case is Modify of the shown ticket, with the words as a
                // comment.
                w->mnuModify_Click();
                c<QPlainTextEdit>(w, "txtComment")->setPlainText(words);
            }
            return w;
        }
        if (window == "department new") {
            rw = RecordWindowDriver::openFrom(MainMenu::instance(), "cmdDepartment", "frmDept");
            // openFrom can give null when the window does not open; the caller gets nullptr.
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
        // An incident case now changes the description, even when startEdit put the words into the
        // comment.
        if (window.startsWith("incident"))
            c<QPlainTextEdit>(w, "txtDescription")->setPlainText(words);
        else if (window == "department new")
            c<QLineEdit>(w, "txtDepartment")->setText(words);
        else
            c<QLineEdit>(w, "txtTitle")->setText(words);
    }
    static void save(QWidget* w)
    {
        // frmMarvolan has its own Save handler; any other widget is taken to be a RecordWindow by
        // an unchecked cast.
        if (auto* m = qobject_cast<frmMarvolan*>(w))
            m->mnuSave_Click();
        else
            static_cast<RecordWindow*>(w)->cmdSave();
        // Lets events already queued by the save run before the test looks at the tables or the
        // boxes.
        QCoreApplication::processEvents();
    }
    // How many rows hold the words in the window's table.
    int stored(const QString& window, const QString& words)
    {
        // Adds the history note the comment makes and the ticket whose description equals the
        // words; a saved comment alone gives 1.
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
        // Table of the case's row; userColumn is the field typeUser fills, otherColumn and
        // otherValue what the second copy writes.
        QString table;
        QString userColumn;
        QString otherColumn;
        QVariant otherValue;
    };
    static Target targetOf(const QString& window)
    {
        // incident new writes 1 to AssignedTo and incident change 2; any name matching no prefix
        // falls to the release row.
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
        // A phone type that a new special number picks by its description, and one existing number
        // for a change to modify.
        if (window.startsWith("special")) {
            gcnDatabase->execute("INSERT INTO PhoneTypes (Type, Description) VALUES (77, 'Lost-link desk')");
            gcnDatabase->execute("INSERT INTO SpecialNumbers (Type, Name, Ext) VALUES (1, 'Lab', '400')");
        }
        if (window.startsWith("release")) {
            // The release edited is not the first in the window's list: another one comes before it.
            gcnDatabase->execute(
                "INSERT INTO Releases (Project, [Release], ReleaseDate, Comments) VALUES (1, "
                "'0.50.0000', '2025-12-01 00:00:00', 'first release')");
            // The row release change edits: beginEdit reaches it with movelast, and rowWhere finds
            // it by this release number.
            gcnDatabase->execute(
                "INSERT INTO Releases (Project, [Release], ReleaseDate, Comments) VALUES (1, "
                "'1.00.0000', '2026-01-05 00:00:00', 'shipped')");
        }
    }
    // The release before the edited one is as it was seeded: nothing of the edit went into it.
    int firstReleaseUntouched()
    {
        // Gives 1 while the 0.50.0000 row keeps all its seeded values, 0 once any of them changed.
        return count("SELECT COUNT(*) FROM Releases WHERE Project = 1 AND [Release] = '0.50.0000' AND "
                     "Comments = 'first release' AND ReleaseDate = '2025-12-01 00:00:00'");
    }
    // Opens the window of the case and starts its edit: a new row with what it needs, or Modify of the
    // first row; then the user's field gets `words`.
    QWidget* beginEdit(const QString& window, const QString& words)
    {
        // For example, "special new" gives true and "release change" false.
        const bool isNew = window.endsWith(" new");
        if (window.startsWith("incident")) {
            // startEdit fills the incident fully; typeUser then sets the description, repeating it
            // for a new ticket and adding it beside the comment on a change.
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
        // A new department gets its number and short name here; its name comes from typeUser.
        if (isNew && window.startsWith("department")) {
            c<QLineEdit>(rw, "txtDepartmentNo")->setText("NEW");
            c<QLineEdit>(rw, "txtDeptShort")->setText("Unk");
        } else if (isNew && window.startsWith("special")) {
            pick(c<QComboBox>(rw, "cboType"), "Lost-link desk");
            c<QLineEdit>(rw, "txtName")->setText("Desk");
        } else if (isNew) {
            // Any other new case is a release: the product whose item data is 1 matches the
            // Project = 1 that rowWhere looks for, with release 2.00.0000.
            auto* product = c<QComboBox>(rw, "cboProduct");
            product->setCurrentIndex(product->findData(1));
            c<QLineEdit>(rw, "txtRelease")->setText("2.00.0000");
            c<QLineEdit>(rw, "txtReleaseDate")->setText("02/03/2026");
        }
        typeUser(rw, window, words);
        return rw;
    }
    // Employee and special cases both type into txtPhone, the Ext column targetOf names for them.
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
        // The new ticket is taken to be 2, next after ticket 1 added in openThroughCutter.
        if (window == "incident new")
            return "TicketID = 2";
        if (window == "department new")
            return "DepartmentNo = 2";
        if (window == "department change")
            return "DepartmentNo = 1";
        // A new special number is the highest ID, a change the lowest one.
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
        // The bookmark of the window's current record, so rw must still be open on the edited
        // employee.
        return "EmployeeNo = " + rw->records().bookmark().toString();
    }
    static QString shownMode() { return QString::number(gintRecordMode[0]); }

    void setUp()
    {
        fx.setUp();
        // A 2-second server wait keeps each lost-link case short; tearDown puts the default back
        // for later tests.
        ConnectionAdapter::setServerWaitSeconds(2);
    }
    void tearDown()
    {
        ConnectionAdapter::setServerWaitSeconds(ConnectionAdapter::DefaultServerWaitSeconds);
        gudtINI.Opt0 = 0;
        // Windows go first, and the DeferredDelete flush below runs pending deleteLater deletions
        // now, so no window outlives the connection closed after it.
        delete rw.data();
        frmMarvolan::unload();
        MainMenu::unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (grsTickets)
            grsTickets->close();
        CloseMainDatabase();
        // The relay is dropped only after the program's connection is closed, and the database
        // after the relay.
        cutter.reset();
        db.drop();
        fx.tearDown();
    }
};

// The lost-link tests need the test server: without it they skip.
#define LOST_LINK_TEST_MAIN(TestClass)                                                                       \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        TestFixture::prepareProcessEnvironment();                                                            \
        QApplication app(argc, argv);                                                                        \
        if (!TestFixture::mariadb()) {                                                                       \
            std::puts("SKIP: no MariaDB server (MARVOLAN_TEST_MYSQL_PORT unset)");                           \
            return 77;                                                                                       \
        }                                                                                                    \
        TestClass tc;                                                                                        \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
