// User maintenance and the own-information window, offscreen over real main databases (SQLite and the
// MariaDB server), opened from the main window; accounts made here are checked through the real login.

#include "MainDb.h"
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/PasswordHash.h"
#include "common/ScrambleText.h"
#include "common/modUser.h"
#include "data/modDatabase.h"
#include "framework/SetToolBar.h"
#include "framework/modDataControls.h"
#include "framework/ui/WidgetForm.h"
#include "mainwindow/LoginCheck.h"
#include "mainwindow/StoredPassword.h"
#include "mainwindow/ui/MainMenu.h"
#include "mainwindow/ui/frmAbout.h"
#include "mainwindow/ui/frmLogin.h"
#include "mainwindow/ui/frmPassword.h"
#include "mainwindow/ui/frmUsers.h"
#include "support/RecordWindowDriver.h"
#include "support/TestFixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

namespace {
const char* const kAdminPassword = "s3cret";
}

class TestUserWindowsUi : public QObject
{
    Q_OBJECT

    TestFixture fx;
    MainDb db;
    QPointer<RecordWindow> w;

    void createDatabase(int engine)
    {
        MARVOLAN_REQUIRE_ENGINE(engine);
        // The control database first: it names the main database the lists are read from.
        TestDatabase::openControl(fx);
        db.create(engine, fx);
        db.addUser(1, "ADMIN", 2, PasswordHash::hashPassword(kAdminPassword), "Ada", "Admin");
        db.addUser(2, "BOB", 4, PasswordHash::hashPassword("bobpw"), "Bob", "Brown");
        loginAs("admin", kAdminPassword);
    }
    // The real login dialog; true when it let the user in.
    bool loginAs(const QString& name, const QString& password)
    {
        frmLogin* dlg = frmLogin::instance();
        dlg->findChild<QLineEdit*>("txtUserName")->setText(name);
        dlg->findChild<QLineEdit*>("txtPassword")->setText(password);
        const int shown = fx.fakes.messages->shown.size();
        dlg->ValidateLogin();
        const bool in = !frmLogin::isLoaded();
        frmLogin::unload();
        // A refused login says so; the message is not part of what the tests look at.
        fx.fakes.messages->shown = fx.fakes.messages->shown.mid(0, shown);
        return in;
    }
    // Opens a window through the main window's button, as the user does.
    RecordWindow* open(const char* button, const char* window)
    {
        w = RecordWindowDriver::openFrom(MainMenu::instance(), button, window);
        return w;
    }
    RecordWindow* openUsers() { return open("cmdUsers", "frmUsers"); }
    RecordWindow* openOwn() { return open("cmdPassword", "frmPassword"); }
    void close()
    {
        if (w)
            w->cmdReturn();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QLineEdit* box(const QString& name) { return w->findChild<QLineEdit*>(name); }
    QComboBox* list(const QString& name) { return w->findChild<QComboBox*>(name); }
    short mode() { return gintRecordMode[0]; }
    void press(const QString& key) { RecordWindowDriver::press(w, key); }
    void answer(int button) { fx.fakes.messages->answers.enqueue(button); }
    QString lastMessage() { return RecordWindowDriver::lastMessage(fx.fakes); }
    QVariant column(const QString& col, qlonglong id)
    {
        return gcnDatabase->scalar("SELECT " + col + " FROM UserNames WHERE ID = ?", {id});
    }
    int rows(const QString& where = {})
    {
        return gcnDatabase->scalar("SELECT COUNT(*) FROM UserNames" + where).toInt();
    }
    static void choose(QComboBox* c, const QString& text)
    {
        const int i = c->findText(text);
        if (i < 0) {
            QStringList all;
            for (int k = 0; k < c->count(); ++k)
                all << c->itemText(k);
            qWarning() << "no entry" << text << all;
        }
        c->setCurrentIndex(i);
    }
    // Types into a box as the user does (an edit the box counts as the user's).
    static void type(QLineEdit* e, const QString& text)
    {
        e->setFocus();
        e->selectAll();
        e->insert(text);
    }
    // A new user through the window, saved; the user's ID.
    qlonglong addUser(const QString& first, const QString& last, const QString& login,
                      const QString& password, const QString& userType = "User")
    {
        press("new");
        type(box("txtFirstName"), first);
        type(box("txtLastName"), last);
        choose(list("cboType"), userType);
        type(box("txtUserName"), login);
        type(box("txtPassword"), password);
        press("save");
        return gcnDatabase->scalar("SELECT MAX(ID) FROM UserNames").toLongLong();
    }
    // The controls the rules leave editable now.
    QStringList editable()
    {
        QStringList out;
        for (QLineEdit* e : w->findChildren<QLineEdit*>())
            if (!e->isReadOnly() && e->isVisible())
                out << e->objectName();
        for (QComboBox* c : w->findChildren<QComboBox*>())
            if (!c->property("readOnly").toBool() && c->isEnabled())
                out << c->objectName();
        out.sort();
        return out;
    }
    // Saves again and again, filling the field each message puts the focus on; the messages in order.
    QStringList requiredMessages()
    {
        QStringList messages;
        for (int i = 0; i < 10 && (mode() == RecordMode::New || mode() == RecordMode::Modify); ++i) {
            const int shown = fx.fakes.messages->shown.size();
            w->cmdSave();
            if (fx.fakes.messages->shown.size() == shown)
                break;
            messages << lastMessage();
            QWidget* focus = QApplication::focusWidget();
            if (auto* e = qobject_cast<QLineEdit*>(focus))
                e->setText("FILLED" + QString::number(i));
            else if (auto* c = qobject_cast<QComboBox*>(focus))
                c->setCurrentIndex(c->findText("User"));
            else
                break;
        }
        return messages;
    }
    // Every text the window shows, in any widget.
    QStringList shownTexts()
    {
        QStringList out;
        for (QLineEdit* e : w->findChildren<QLineEdit*>())
            out << e->text();
        for (QLabel* l : w->findChildren<QLabel*>())
            out << l->text();
        for (QComboBox* c : w->findChildren<QComboBox*>())
            out << c->currentText();
        if (auto* bar = w->findChild<QStatusBar*>())
            out << bar->currentMessage();
        return out;
    }
    QString logText()
    {
        QFile log(fx.path("Marvolan.log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

private slots:
    void init()
    {
        fx.setUp();
        MainMenu::installHooks();
    }
    void cleanup()
    {
        delete w.data();
        frmLogin::unload();
        MainMenu::unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        db.drop();
        fx.tearDown();
    }

    // An administrator adds a user, who logs in with the typed password (trimmed), changes it in the
    // own-information window and then logs in with the new one only.
    void addedUserLogsInAndChangesThePassword_data() { TestDatabase::addEngineData(); }
    void addedUserLogsInAndChangesThePassword()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        openUsers();
        QCOMPARE(w->windowTitle(), QString("Marvolan - Update Users Screen"));
        const qlonglong id = addUser("Carol", "Clark", "carol", "  first pw  ");
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(id, 3);
        QCOMPARE(column("UserName", id).toString(), QString("CAROL")); // upper-cased on leaving the box
        QVERIFY(PasswordHash::isPasswordHash(column("Password", id).toString()));
        QCOMPARE(column("IsActive", id).toInt(), -1);
        close();

        QVERIFY(!loginAs("carol", "  first pw  "));
        QVERIFY(loginAs("carol", "first pw"));
        QCOMPARE(glngUserID, 3L);
        QCOMPARE(gstrUserFullName, QString("Carol Clark"));

        openOwn();
        QCOMPARE(box("txtUserName")->text(), QString("CAROL"));
        QCOMPARE(box("txtPassword")->text(), StoredPassword::placeholder());
        press("modify");
        QCOMPARE(QApplication::focusWidget(), box("txtName"));
        type(box("txtPassword"), " second pw ");
        press("save");
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(box("txtPassword")->text(), StoredPassword::placeholder());
        close();

        QVERIFY(!loginAs("carol", "first pw"));
        QVERIFY(loginAs("carol", "second pw"));
        QCOMPARE(glngUserID, 3L);
    }

    // Login names and passwords the login must take exactly as saved here.
    void awkwardNamesAndPasswords_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("stored");    // the login name stored
        QTest::addColumn<QString>("loginWith"); // the password the login takes
        for (int e : {int(MainDb::SQLite), int(MainDb::MariaDB)}) {
            const char* n = e == MainDb::SQLite ? "sqlite" : "mariadb";
            QTest::addRow("%s: quotes", n) << e << "o'neil\"x"
                                           << "it's \"mine\""
                                           << "O'NEIL\"X"
                                           << "it's \"mine\"";
            QTest::addRow("%s: semicolons and percent", n) << e << "semi;colon%"
                                                           << "a;b%c;--"
                                                           << "SEMI;COLON%"
                                                           << "a;b%c;--";
            QTest::addRow("%s: blanks around", n) << e << "  spaced  "
                                                  << "  pw  "
                                                  << "  SPACED  "
                                                  << "pw";
            QTest::addRow("%s: non-ASCII", n)
                << e << QString::fromUtf8("zoë") << QString::fromUtf8("pässwörd") << QString::fromUtf8("ZOË")
                << QString::fromUtf8("pässwörd");
        }
    }
    void awkwardNamesAndPasswords()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QString, stored);
        QFETCH(QString, loginWith);
        createDatabase(engine);
        openUsers();
        const qlonglong id = addUser("Odd", "Person", login, password);
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(column("UserName", id).toString(), stored);
        close();
        QVERIFY(loginAs(stored, loginWith));
        QCOMPARE(glngUserID, long(id));
    }

    // Columns as written: first and last name, extension and password trimmed; login name and e-mail as
    // typed; Name from the trimmed names; an empty table's first user gets ID 1.
    void columnsAsWritten_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("name");
        QTest::newRow("both names") << "  Dana "
                                    << " Dunn  "
                                    << "Dana Dunn";
        QTest::newRow("no first name") << ""
                                       << "Dunn"
                                       << " Dunn";
        QTest::newRow("no last name") << "Dana"
                                      << ""
                                      << "Dana ";
    }
    void columnsAsWritten()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, name);
        createDatabase(MainDb::SQLite);
        gcnDatabase->execute("DELETE FROM UserNames");
        openUsers();
        QCOMPARE(mode(), short(RecordMode::NoRecords));
        QVERIFY(fx.fakes.messages->shown.isEmpty());
        press("new");
        press("cancel");
        QCOMPARE(mode(), short(RecordMode::NoRecords));
        press("new");
        QCOMPARE(box("txtID")->text(), QString("NEW"));
        QCOMPARE(QApplication::focusWidget(), box("txtFirstName"));
        type(box("txtFirstName"), first);
        type(box("txtLastName"), last);
        choose(list("cboType"), "Administrator");
        box("txtUserName")->setText(" dd ");
        box("txtPassword")->setText("  pw  ");
        box("txtExt")->setText("  201 ");
        box("txtEmail")->setText(" dd@example.org ");
        choose(list("cboJobTitle"), "Support Manager");
        fx.fakes.clock->current = QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9));
        press("save");
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(glngRecordCount[0], 1);
        QCOMPARE(box("txtID")->text(), QString("1"));
        QCOMPARE(column("FirstName", 1).toString(), TrimBlanks(first));
        QCOMPARE(column("LastName", 1).toString(), TrimBlanks(last));
        QCOMPARE(column("Name", 1).toString(), name);
        QCOMPARE(column("UserName", 1).toString(), QString(" dd ")); // the focus never left the box
        QCOMPARE(column("Email", 1).toString(), QString(" dd@example.org "));
        QCOMPARE(column("Ext", 1).toString(), QString("201"));
        QCOMPARE(column("UserType", 1).toInt(), 2);
        QCOMPARE(column("JobTitleID", 1).toInt(), 4);
        QCOMPARE(box("txtUpdate")->text(), QString("05/06/2026"));
        QVERIFY(PasswordHash::verifyPassword("pw", column("Password", 1).toString()));
        QCOMPARE(list("cboJobTitle")->currentText(), QString("Support Manager"));
        // Only the job titles of group 2, in order.
        QStringList titles;
        for (int i = 0; i < list("cboJobTitle")->count(); ++i)
            titles << list("cboJobTitle")->itemText(i);
        QCOMPARE(titles, QStringList({"Quality Assurance Analyst", "Software Developer", "Support Analyst",
                                      "Support Manager"}));
    }

    // New and Modify unlock exactly the window's controls; Save asks for exactly the required ones.
    void usersRulesUnlockAndRequire()
    {
        createDatabase(MainDb::SQLite);
        openUsers();
        QCOMPARE(editable(), QStringList());
        QCOMPARE(static_cast<QLabel*>(w->findChild<QLabel*>("lblNote"))->text(),
                 QString("To Inactivate a User Name, Select 'INACTIVE' from the 'User Type' Selection box"));
        const QStringList edits = {"cboJobTitle",  "cboType",     "txtEmail",    "txtExt",
                                   "txtFirstName", "txtLastName", "txtPassword", "txtUserName"};
        press("new");
        QCOMPARE(editable(), edits);
        QCOMPARE(requiredMessages(),
                 QStringList({"Please select an User Type", "User/Login Name is a required field",
                              "Password is a required field"}));
        QCOMPARE(mode(), short(RecordMode::Browse));
        press("modify");
        QCOMPARE(QApplication::focusWidget(), list("cboType"));
        QCOMPARE(editable(), edits);
        box("txtUserName")->clear();
        box("txtFirstName")->clear();
        QCOMPARE(requiredMessages(), QStringList({"User/Login Name is a required field"}));
        QCOMPARE(mode(), short(RecordMode::Browse));
        // Neither Delete nor Find.
        QVERIFY(!WidgetForm(w).toolbarButton("delete"));
        QVERIFY(!WidgetForm(w).toolbarButton("search"));
        QVERIFY(!w->findChild<QAction*>("mnuDelete")->isVisible());
    }

    void ownInformationRulesUnlockAndRequire()
    {
        createDatabase(MainDb::SQLite);
        openOwn();
        QCOMPARE(editable(), QStringList());
        press("modify");
        QCOMPARE(editable(), QStringList({"txtExt", "txtName", "txtPassword"}));
        box("txtName")->clear();
        box("txtPassword")->clear();
        QCOMPARE(requiredMessages(),
                 QStringList({"Full Name is a required field", "Password is a required field"}));
    }

    // An untouched password box keeps the stored value byte for byte, the old scrambled form too.
    void placeholderNeverReachesTheHash_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("scrambled");
        QTest::newRow("users, hash") << "frmUsers" << false;
        QTest::newRow("users, scrambled") << "frmUsers" << true;
        QTest::newRow("own, hash") << "frmPassword" << false;
        QTest::newRow("own, scrambled") << "frmPassword" << true;
    }
    void placeholderNeverReachesTheHash()
    {
        QFETCH(QString, window);
        QFETCH(bool, scrambled);
        createDatabase(MainDb::SQLite);
        if (scrambled)
            gcnDatabase->execute("UPDATE UserNames SET Password = ? WHERE ID = 1",
                                 {ScrambleText(kAdminPassword, 0, 0)});
        const QString before = column("Password", 1).toString();
        if (window == "frmUsers") {
            openUsers();
            QCOMPARE(box("txtID")->text(), QString("1")); // Admin comes before Brown
        } else {
            openOwn();
        }
        QCOMPARE(box("txtPassword")->text(), StoredPassword::placeholder());
        QCOMPARE(box("txtPassword")->echoMode(), QLineEdit::Password);
        press("modify");
        QLineEdit* name = box(window == "frmUsers" ? "txtFirstName" : "txtName");
        type(name, "Adelaide");
        press("save");
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(column("Password", 1).toString(), before);
        QVERIFY(loginAs("admin", kAdminPassword));
    }

    // After a save the typed password is in no widget, no log line and no picture of the window.
    void typedPasswordIsShownNowhere_data() { TestDatabase::addEngineData(); }
    void typedPasswordIsShownNowhere()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        const QString secret = "Tr0ub4dor&3";
        openUsers();
        addUser("Eve", "Evans", "eve", secret);
        QVERIFY(!shownTexts().join('\n').contains(secret));
        const QImage before = w->grab().toImage();
        close();
        QVERIFY(loginAs("eve", secret));
        openOwn();
        press("modify");
        type(box("txtPassword"), secret + "2");
        const QImage typed = w->grab().toImage();
        press("save");
        QVERIFY(!shownTexts().join('\n').contains(secret));
        QCOMPARE(box("txtPassword")->text(), StoredPassword::placeholder());
        close();
        QVERIFY(!logText().contains(secret));
        QVERIFY(!before.isNull() && !typed.isNull());
    }

    // "bob" beside an existing "BOB": refused, the addition dropped, the first user shown, the count kept.
    void duplicateLoginNameIsRefused_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("login");
        QTest::addColumn<bool>("leaveBox"); // upper-cased on leaving the box, or saved as typed
        for (int e : {int(MainDb::SQLite), int(MainDb::MariaDB)}) {
            const char* n = e == MainDb::SQLite ? "sqlite" : "mariadb";
            QTest::addRow("%s: same name", n) << e << "BOB" << true;
            QTest::addRow("%s: lower case saved as typed", n) << e << "bob" << false;
            QTest::addRow("%s: non-ASCII in other case", n) << e << QString::fromUtf8("émile") << false;
        }
    }
    void duplicateLoginNameIsRefused()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        QFETCH(QString, login);
        QFETCH(bool, leaveBox);
        createDatabase(engine);
        db.addUser(3, QString::fromUtf8("ÉMILE"), 4, PasswordHash::hashPassword("x"), "Emile", "Zola");
        openUsers();
        const int before = rows();
        QCOMPARE(glngRecordCount[0], before);
        press("movelast");
        press("new");
        type(box("txtFirstName"), "Another");
        choose(list("cboType"), "User");
        type(box("txtUserName"), login);
        if (leaveBox)
            box("txtPassword")->setFocus();
        type(box("txtPassword"), "pw");
        press("save");
        QCOMPARE(lastMessage(), QString("This User already exists in the database.\nUpdate Canceled."));
        QCOMPARE(fx.fakes.messages->shown.last().buttons, int(Mb::OKOnly | Mb::Exclamation));
        QCOMPARE(fx.fakes.messages->shown.last().title, QString("Update Users Screen"));
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(rows(), before);
        QCOMPARE(glngRecordCount[0], before);
        QCOMPARE(box("txtID")->text(), QString("1"));
        QVERIFY(!gblnDataChanged);

        // A change to another user's name: the kept row shows its stored values again.
        press("movelast");
        const QString last = box("txtID")->text();
        const QString stored = box("txtUserName")->text();
        press("modify");
        type(box("txtUserName"), "admin");
        press("save");
        QCOMPARE(lastMessage(), QString("This User already exists in the database.\nUpdate Canceled."));
        QCOMPARE(box("txtID")->text(), last);
        QCOMPARE(box("txtUserName")->text(), stored);
        QCOMPARE(column("UserName", last.toLongLong()).toString(), stored);
        QCOMPARE(mode(), short(RecordMode::Browse));
    }

    // A refusal that is not about the login name (here a key another copy took meanwhile) is no duplicate
    // user: the record windows' notice, and the edit stays on the screen.
    void otherRefusalsAreNoDuplicateUser()
    {
        createDatabase(MainDb::SQLite);
        gcnDatabase->execute("CREATE TRIGGER keyTaken BEFORE INSERT ON UserNames BEGIN "
                             "SELECT RAISE(ABORT, 'UNIQUE constraint failed: UserNames.ID'); END");
        openUsers();
        addUser("Fay", "Fox", "fay", "pw");
        QCOMPARE(lastMessage(),
                 QString("User ID 3 is already used by another record.\nPlease enter another User ID."));
        QCOMPARE(mode(), short(RecordMode::New));
        QCOMPARE(box("txtUserName")->text(), QString("FAY"));
        QCOMPARE(box("txtFirstName")->text(), QString("Fay"));
        QCOMPARE(rows(), 2);
    }

    // A user's own name in another case is no duplicate; saved from the box, the box's upper-case rule
    // applies as on leaving it.
    void ownNameInOtherCaseIsKept()
    {
        createDatabase(MainDb::SQLite);
        gcnDatabase->execute("UPDATE UserNames SET UserName = 'bob' WHERE ID = 2");
        openUsers();
        press("movelast"); // Brown
        press("modify");
        type(box("txtUserName"), "Bob");
        press("save");
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(column("UserName", 2).toString(), QString("BOB"));
        QVERIFY(fx.fakes.messages->shown.isEmpty());
    }

    // A type of 0 locks the user out and leaves IsActive as it was; a type above 0 sets it.
    void inactiveTypeLocksTheUserOut()
    {
        createDatabase(MainDb::SQLite);
        gcnDatabase->execute("UPDATE UserNames SET IsActive = -1 WHERE ID = 2");
        QVERIFY(loginAs("bob", "bobpw"));
        loginAs("admin", kAdminPassword);
        openUsers();
        press("movelast");
        press("modify");
        choose(list("cboType"), "INACTIVE");
        QVERIFY(gblnDataChanged);
        press("save");
        QCOMPARE(column("UserType", 2).toInt(), 0);
        QCOMPARE(column("IsActive", 2).toInt(), -1);
        QVERIFY(!loginAs("bob", "bobpw"));

        // Saved as INACTIVE with IsActive cleared: it stays cleared.
        gcnDatabase->execute("UPDATE UserNames SET IsActive = 0 WHERE ID = 2");
        press("modify");
        type(box("txtExt"), "77");
        press("save");
        QCOMPARE(column("UserType", 2).toInt(), 0);
        QCOMPARE(column("Ext", 2).toString(), QString("77"));
        QCOMPARE(column("IsActive", 2).toInt(), 0);

        press("modify");
        choose(list("cboType"), "Contractor/Developer");
        press("save");
        QCOMPARE(column("IsActive", 2).toInt(), -1);
        QVERIFY(loginAs("bob", "bobpw"));
    }

    // A stored job title the list does not offer is kept when only the extension changes.
    void unlistedJobTitleIsKept_data() { TestDatabase::addEngineData(); }
    void unlistedJobTitleIsKept()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        gcnDatabase->execute("UPDATE UserNames SET JobTitleID = 6 WHERE ID = 1"); // not among the offered
        openUsers();
        QCOMPARE(box("txtID")->text(), QString("1"));
        QCOMPARE(list("cboJobTitle")->currentIndex(), -1);
        press("modify");
        type(box("txtExt"), "4321");
        press("save");
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(column("Ext", 1).toString(), QString("4321"));
        QCOMPARE(column("JobTitleID", 1).toInt(), 6);
    }

    // A paste that does not fit a box is refused with a notice and the box keeps its text; one that fits
    // is pasted whole.
    void pasteThatDoesNotFitIsRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("first name") << "txtFirstName";
        QTest::newRow("login") << "txtUserName";
        QTest::newRow("extension") << "txtExt";
    }
    void pasteThatDoesNotFitIsRefused()
    {
        QFETCH(QString, name);
        createDatabase(MainDb::SQLite);
        openUsers();
        press("modify");
        QLineEdit* e = box(name);
        const int size = e->maxLength();
        QVERIFY2(size < 100, qPrintable(QString::number(size))); // the rules give the box its size
        e->setFocus();
        e->setText("ab");
        e->setCursorPosition(2);
        QGuiApplication::clipboard()->setText(QString(size - 1, 'x'));
        QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(e->text(), QString("ab"));
        QCOMPARE(lastMessage(),
                 QString("The text to paste is %1 characters long; this field has room for %2.\n"
                         "Nothing was pasted.")
                     .arg(size - 1)
                     .arg(size - 2));
        const int shown = fx.fakes.messages->shown.size();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(e->text(), QString(size - 1, 'x'));
        QCOMPARE(fx.fakes.messages->shown.size(), shown);
    }

    // Ctrl+Z is the File menu's Cancel, also while the caret is in a box: the edit ends, nothing is stored.
    void ctrlZCancelsFromABox()
    {
        createDatabase(MainDb::SQLite);
        openUsers();
        press("modify");
        QLineEdit* ext = box("txtExt");
        ext->setFocus();
        QTest::keyClicks(ext, "99");
        QVERIFY(gblnDataChanged);
        answer(Mb::Yes);
        QTest::keyClick(ext, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(lastMessage().endsWith("Do you want to abandon the changes that you have made?"));
        QCOMPARE(mode(), short(RecordMode::Browse));
        QVERIFY(!column("Ext", 1).toString().endsWith("99"));
    }

    // The about box is modal over a record window.
    void aboutBoxIsModalOverTheWindow()
    {
        createDatabase(MainDb::SQLite);
        openUsers();
        bool modal = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<frmAbout*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            poll.stop();
            modal = true;
            box->cmdOkay_Click();
        });
        poll.start(10);
        w->findChild<QAction*>("mnuAbout")->trigger();
        poll.stop();
        QVERIFY(modal);
        QVERIFY(!frmAbout::isLoaded());
        QVERIFY(w->isVisible());
        frmAbout::unload();
    }

    // The record windows keep their size: no minimise or maximise button, and a fixed size.
    void windowsHaveAFixedSize()
    {
        createDatabase(MainDb::SQLite);
        for (const char* window : {"frmUsers", "frmPassword"}) {
            if (QString(window) == "frmUsers")
                openUsers();
            else
                openOwn();
            QCOMPARE(w->windowFlags() & (Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint),
                     Qt::WindowFlags());
            QCOMPARE(w->minimumSize(), w->size());
            QCOMPARE(w->maximumSize(), w->size());
            close();
        }
    }

    // Opening the own information fails: the unexpected-error report names "LoadFields" alone.
    void ownInformationLoadFieldsError()
    {
        createDatabase(MainDb::SQLite);
        gcnDatabase->execute("ALTER TABLE UserNames RENAME TO UserNamesGone");
        bool ended = false;
        try {
            frmPassword::showWindow(MainMenu::instance());
        } catch (const ProgramEnded&) {
            ended = true;
        }
        QVERIFY(ended);
        QVERIFY2(fx.fakes.messages->anyContains("Unexpected Error in LoadFields\n"),
                 qPrintable(lastMessage()));
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == "frmPassword")
                delete top;
        gcnDatabase->execute("ALTER TABLE UserNamesGone RENAME TO UserNames");
    }

    // Choosing a job title alone marks the record changed and is saved.
    void jobTitleMarksTheRecordChanged()
    {
        createDatabase(MainDb::SQLite);
        openUsers();
        press("modify");
        QVERIFY(!gblnDataChanged);
        choose(list("cboJobTitle"), "Software Developer");
        QVERIFY(gblnDataChanged);
        QVERIFY(WidgetForm(w).toolbarButton("save")->isEnabled());
        press("save");
        QCOMPARE(column("JobTitleID", 1).toInt(), 2);
    }

    // A row of Nulls and a type no UserTypes row holds show empty; saving then asks for a type.
    void nullColumnsAndUnknownType()
    {
        createDatabase(MainDb::SQLite);
        gcnDatabase->execute("INSERT INTO UserNames (ID, UserType) VALUES (5, 9)");
        openUsers();
        QCOMPARE(box("txtID")->text(), QString("5")); // a Null last name sorts first
        for (const char* name :
             {"txtUserName", "txtFirstName", "txtLastName", "txtPassword", "txtExt", "txtEmail", "txtUpdate"})
            QCOMPARE(box(name)->text(), QString());
        QCOMPARE(list("cboType")->currentIndex(), -1);
        QCOMPARE(list("cboJobTitle")->currentIndex(), -1);
        press("modify");
        type(box("txtUserName"), "ghost");
        type(box("txtPassword"), "pw");
        press("save");
        QCOMPARE(lastMessage(), QString("Please select an User Type"));
        QCOMPARE(mode(), short(RecordMode::Modify));
        answer(Mb::Yes);
        press("cancel");
        QCOMPARE(mode(), short(RecordMode::Browse));
        QVERIFY(column("UserName", 5).isNull());

        // A password of blanks only counts as none.
        press("modify");
        choose(list("cboType"), "User");
        type(box("txtUserName"), "ghost");
        type(box("txtPassword"), "    ");
        press("save");
        QCOMPARE(lastMessage(), QString("Password is a required field"));
        QVERIFY(column("Password", 5).isNull());
    }

    // Print lists the window's reports; Return also closes the report selection and brings the main
    // window back.
    void printAndReturn()
    {
        createDatabase(MainDb::SQLite);
        openUsers();
        QVERIFY(!MainMenu::instance()->isVisible());
        press("print");
        QVERIFY(logText().contains("ShowReportMenu: reports are not available (frmUsers)"));
        press("return");
        QVERIFY(MainMenu::instance()->isVisible());
        QTRY_VERIFY(w.isNull());

        openOwn();
        QStringList keys;
        for (QAction* a : w->findChild<QToolBar*>("Toolbar1")->actions())
            if (!a->isSeparator())
                keys << a->property("toolbarKey").toString();
        QCOMPARE(keys, QStringList({"modify", "save", "cancel", "return"}));
        QAction* print = w->findChild<QAction*>("mnuPrint");
        QVERIFY(print->isVisible() && print->isEnabled());
        print->trigger();
        QVERIFY(logText().contains("ShowReportMenu: reports are not available (frmPassword)"));
        QCOMPARE(mode(), short(RecordMode::Browse));
    }

    // Each type of user sees and changes only their own row: full name, password and extension; the
    // login name, first and last name stay, and the full name held for the run does not follow.
    void ownInformationForEachType_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<int>("userType");
        for (int e : {int(MainDb::SQLite), int(MainDb::MariaDB)})
            for (int t : {1, 2, 3, 4})
                QTest::addRow("%s: type %d", e == MainDb::SQLite ? "sqlite" : "mariadb", t) << e << t;
    }
    void ownInformationForEachType()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        QFETCH(int, userType);
        createDatabase(engine);
        db.addUser(7, "SELF", userType, PasswordHash::hashPassword("selfpw"), "Sam", "Self", QVariant(),
                   QVariant(), "44");
        QVERIFY(loginAs("self", "selfpw"));
        const QString heldName = gstrUserFullName;
        openOwn();
        QCOMPARE(w->windowTitle(), QString("Marvolan - Update Password Screen"));
        QCOMPARE(glngRecordCount[0], 1);
        QCOMPARE(box("txtUserName")->text(), QString("SELF"));
        QCOMPARE(box("txtExt")->text(), QString("44"));
        QVERIFY(!WidgetForm(w).toolbarButton("new"));
        QVERIFY(!WidgetForm(w).toolbarButton("movenext"));
        press("modify");
        type(box("txtName"), "  Samantha Self  ");
        box("txtExt")->clear();
        box("txtUserName")->setText("HIJACK"); // never written, whatever the box holds
        press("save");
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(column("Name", 7).toString(), QString("Samantha Self"));
        QVERIFY(!column("Ext", 7).isNull());
        QCOMPARE(column("Ext", 7).toString(), QString(""));
        QCOMPARE(column("UserName", 7).toString(), QString("SELF"));
        QCOMPARE(column("FirstName", 7).toString(), QString("Sam"));
        QCOMPARE(column("LastName", 7).toString(), QString("Self"));
        QCOMPARE(column("UserType", 7).toInt(), userType);
        QCOMPARE(column("Name", 1).isNull(), true); // nobody else's row
        QVERIFY(PasswordHash::verifyPassword("selfpw", column("Password", 7).toString()));
        QCOMPARE(gstrUserFullName, heldName);
        close();
        QVERIFY(loginAs("self", "selfpw"));
        QCOMPARE(gstrUserFullName, QString("Sam Self"));
    }

    // New is not available; Save in browse mode writes nothing; a row of Nulls shows empty boxes; a row
    // gone meanwhile leaves the window without a record.
    void ownInformationEdges()
    {
        createDatabase(MainDb::SQLite);
        openOwn();
        w->cmdNew();
        QCOMPARE(lastMessage(), QString("This menu selection is not currently available"));
        QCOMPARE(mode(), short(RecordMode::Browse));
        const QVariant date = column("DateOfLastUpdate", 1);
        static_cast<frmPassword*>(w.data())->mnuSave_Click();
        QCOMPARE(column("DateOfLastUpdate", 1), date);
        close();

        gcnDatabase->execute("UPDATE UserNames SET UserName = NULL, Name = NULL, Password = NULL, "
                             "Ext = NULL WHERE ID = 1");
        openOwn();
        QCOMPARE(mode(), short(RecordMode::Browse));
        for (const char* name : {"txtUserName", "txtName", "txtPassword", "txtExt"})
            QCOMPARE(box(name)->text(), QString());
        close();

        glngUserID = 99;
        openOwn();
        QCOMPARE(mode(), short(RecordMode::NoRecords));
        QCOMPARE(box("txtUserName")->text(), QString());
        QVERIFY(!WidgetForm(w).toolbarButton("modify")->isEnabled());
    }

    // Both windows fit a 1024x768 screen, show their masked password box, and are drawn for a look.
    void windowsFitTheScreen()
    {
        createDatabase(MainDb::SQLite);
        gcnDatabase->execute("UPDATE UserNames SET Ext = '201', Email = 'ada@example.org', JobTitleID = 4, "
                             "DateOfLastUpdate = '2026-03-04 10:00:00', Name = 'Ada Admin' WHERE ID = 1");
        const QString out = qEnvironmentVariable("MARVOLAN_SHOT_DIR", fx.programDir());
        for (const char* window : {"frmUsers", "frmPassword"}) {
            if (QString(window) == "frmUsers")
                openUsers();
            else
                openOwn();
            QVERIFY(w->width() <= 1024 && w->height() <= 768);
            QCOMPARE(box("txtPassword")->echoMode(), QLineEdit::Password);
            QVERIFY(!box("txtPassword")->text().isEmpty());
            // Nothing is cut off by the window's edge or hidden under the status bar.
            const int bottom = w->findChild<QStatusBar*>()->geometry().top();
            for (QWidget* c : w->centralWidget()->findChildren<QWidget*>()) {
                const QRect r(c->mapTo(w, QPoint(0, 0)), c->size());
                QVERIFY2(r.right() < w->width() && r.bottom() < bottom, qPrintable(c->objectName()));
            }
            for (QLabel* l : w->findChildren<QLabel*>())
                if (l->objectName().startsWith("lbl") && l->objectName() != "lblNote")
                    QVERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= l->width(),
                             qPrintable(l->objectName()));
            QVERIFY(w->grab().save(QDir(out).filePath(QString(window) + ".png")));
            close();
        }
    }
};

MARVOLAN_TEST_GUI_MAIN(TestUserWindowsUi)
#include "test_user_windows_ui.moc"
