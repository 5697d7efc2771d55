// The import window offscreen, opened from the main window's Tools menu over real main databases: its load,
// the file box, BROWSE, Save's check of the file, Return, and a whole import after which an imported user
// logs in through the login dialog.

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/modUser.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "framework/SetToolBar.h"
#include "framework/ui/FormHelpers.h"
#include "framework/ui/WidgetForm.h"
#include "framework/ui/modFormControls.h"
#include "mainwindow/MainDb.h"
#include "mainwindow/ui/MainMenu.h"
#include "mainwindow/ui/frmLogin.h"
#include "server/ProjectSource.h"
#include "server/ui/frmImport.h"
#include "support/TestFixture.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

class TestFrmImportUi : public QObject
{
    Q_OBJECT

    TestFixture fx;
    MainDb db;

    // Returns null when w is null or has no child of that name, logging the missing name first so
    // a failure shows which widget was not found.
    template <class T> static T* child(QWidget* w, const QString& name)
    {
        T* c = w ? w->findChild<T*>(name) : nullptr;
        if (!c)
            qWarning() << "missing" << name;
        return c;
    }

    // The window as an administrator opens it: Tools > Import Project Records.
    frmImport* open(int engine = MainDb::SQLite)
    {
        // A new main database per test on the given engine, dropped again in cleanup.
        db.create(engine, fx);
        TestDatabase::openControl(fx);
        gstrAppTitle = "Marvolan";
        gstrNetworkDir = fx.programDir();
        // User type 2, with the same value passed to applyLoginRules, gives the administrator's
        // rights under which the Tools menu shows.
        gintUserType = 2;
        MainMenu* main = MainMenu::instance();
        main->applyLoginRules(2);
        main->Form_Activate();
        main->show();
        settle(); // the main window has been up a while when the menu is used
        // Only a warning here; loadsWithItsControlsAndRules is the test that requires the menu to
        // be visible.
        if (!child<QMenu>(main, "mnuTools")->menuAction()->isVisible())
            qWarning() << "the Tools menu is hidden";
        child<QAction>(main, "mnuImport")->trigger();
        frmImport* w = frmImport::instance();
        // The window is made active so the later checks of QApplication::focusWidget see its
        // focus.
        if (w && QTest::qWaitForWindowExposed(w))
            QApplication::setActiveWindow(w);
        return w;
    }
    // Looked up on the current instance at each call, so it always refers to whichever import
    // window is open.
    QLineEdit* fileBox() { return child<QLineEdit>(frmImport::instance(), "txtFileName"); }
    QString lastMessage() const
    {
        return fx.fakes.messages->shown.isEmpty() ? QString() : fx.fakes.messages->shown.last().text;
    }
    // Processes events, deletes widgets queued with deleteLater, then processes again for the
    // events those deletions post.
    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

private slots:
    void init()
    {
        fx.setUp();
        // The main menu's hooks are installed before any window opens in the test.
        MainMenu::installHooks();
    }
    void cleanup()
    {
        // The file chooser is reset first, so a lambda that captured a finished test's locals is
        // not left in place.
        frmImport::setFileChooser({});
        if (frmImport* w = frmImport::instance())
            delete w;
        frmLogin::unload();
        MainMenu::unload();
        // Flushes deferred deletes from the unloads before the database they may use is dropped.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        db.drop();
        fx.tearDown();
    }

    void loadsWithItsControlsAndRules()
    {
        frmImport* w = open();
        QVERIFY(w && w->isVisible());
        QVERIFY(child<QMenu>(MainMenu::instance(), "mnuTools")->menuAction()->isVisible());
        // The main window hides while the import window is open.
        QVERIFY(!MainMenu::instance()->isVisible());
        QCOMPARE(w->windowTitle(), QString("Marvolan - Import Project Records"));
        QCOMPARE(gstrMsgTitle, QString("Import Project Records"));
        // At 15 twips per pixel, 4890 / 15 = 326 and 3480 / 15 = 232.
        QCOMPARE(w->size(), QSize(326, 232)); // 4890 x 3480 twips
        // Equal minimum and maximum sizes mean the window cannot be resized.
        QCOMPARE(w->minimumSize(), w->maximumSize());
        QCOMPARE(child<QGroupBox>(w, "Frame1")->title(), QString("Import Project Records"));
        QCOMPARE(child<QLabel>(w, "label1_5")->text(), QString("Project Database Location:"));
        QCOMPARE(child<QPushButton>(w, "cmdBrowse")->text(), QString("BROWSE"));
        QCOMPARE(child<QPushButton>(w, "cmdNext")->text(), QString("SAVE/NEXT"));
        QVERIFY(fileBox()->toolTip().startsWith("Server UNC Name ("));
        // Preset with the network directory without its trailing "/"; editable in the window's modify mode.
        QCOMPARE(fileBox()->text(), fx.programDir().chopped(1));
        QCOMPARE(int(gintRecordMode[0]), RecordMode::Modify);
        QVERIFY(!fileBox()->isReadOnly());

        WidgetForm form(w);
        QStringList keys;
        // Separators are skipped, leaving just the keys of the real buttons.
        for (QAction* a : form.toolbar()->actions())
            if (!a->isSeparator())
                keys << toolbarKey(a);
        QCOMPARE(keys, (QStringList{"save", "return"}));
        QStringList file;
        // Separators are listed as "-" so the menu's layout is compared along with its texts.
        for (QAction* a : child<QMenu>(w, "mnuFile")->actions())
            file << (a->isSeparator() ? "-" : a->text());
        QCOMPARE(file, (QStringList{"&Save", "-", "&Return to Main Menu"}));
        QVERIFY(child<QAction>(w, "mnuAbout")->isVisible());
        QCOMPARE(child<QAction>(w, "mnuAbout")->text(), QString("&About Program"));

        // The window's one field rule.
        QSqlQuery rules = gdbControl->query("SELECT FieldName, TabNumber, DisableOn FROM FormFieldsDisabled "
                                            "WHERE FormName = 'frmImport'");
        QStringList rows;
        while (rules.next())
            rows << QString("%1 %2 %3")
                        .arg(rules.value(0).toString(), rules.value(1).toString(), rules.value(2).toString());
        // Exactly one rule row: field txtFileName, tab 0, DisableOn 1.
        QCOMPARE(rows, QStringList{"txtFileName 0 1"});

        // As a user sees it: the window fits the screen and no caption is cut off.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QVERIFY(w->frameGeometry().width() <= 1024 && w->frameGeometry().height() <= 768);
        for (QWidget* c : w->findChildren<QWidget*>()) {
            if (!c->isVisible() || !(qobject_cast<QPushButton*>(c) || qobject_cast<QLabel*>(c)))
                continue;
            // Widgets whose names start with "Panel" are left out of the fit check.
            if (c->objectName().startsWith("Panel"))
                continue;
            // A button or label whose preferred width is larger than its actual width would show a
            // cut-off caption; the message names it.
            QVERIFY2(c->sizeHint().width() <= c->width(), qPrintable(c->objectName()));
        }
        const QImage shot = w->grab().toImage();
        QVERIFY(!shot.isNull());
        // Saving to a temporary folder proves the grabbed image can be written; a copy is kept
        // only when MARVOLAN_SHOT_DIR is set.
        QTemporaryDir dir;
        QVERIFY(shot.save(dir.filePath("frmImport.png")));
        if (const QString keep = qEnvironmentVariable("MARVOLAN_SHOT_DIR"); !keep.isEmpty())
            shot.save(keep + "/frmImport.png");
    }

    void saveRefusesWhatIsNoFile_data()
    {
        QTest::addColumn<QString>("text");
        // A null text keeps the preset folder, "<empty>" clears the box, and any other text is a
        // path under the fixture.
        QTest::newRow("the preset folder") << QString();
        QTest::newRow("missing file") << "nothing-here.mdb";
        QTest::newRow("empty") << "<empty>";
    }
    void saveRefusesWhatIsNoFile()
    {
        QFETCH(QString, text);
        frmImport* w = open();
        if (text == "<empty>")
            fileBox()->clear();
        else if (!text.isEmpty())
            fileBox()->setText(fx.path(text));
        child<QPushButton>(w, "cmdNext")->click();
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QCOMPARE(lastMessage(), QString("Invalid or Missing Server Directory specified\r\n"
                                        "Please insure you have spcified a correct file location."));
        QCOMPARE(fx.fakes.messages->shown.last().buttons, Mb::OKOnly | Mb::Exclamation);
        QCOMPARE(fx.fakes.messages->shown.last().title, QString("Import Project Records"));
        QVERIFY(w->isVisible());
        // After the message, focus goes back to the file box so the entry can be corrected.
        QCOMPARE(QApplication::focusWidget(), fileBox());
    }

    void fileBoxEvents()
    {
        frmImport* w = open();
        QVERIFY(!gblnDataChanged);
        fileBox()->setText("/srv/Shared/Project.MDB");
        // Any edit marks the data as changed and enables the toolbar's save button.
        QVERIFY(gblnDataChanged);
        QVERIFY(WidgetForm(w).toolbarButton("save")->isEnabled());

        // Moving focus away and back with a Tab reason runs the box's focus-in handling, which
        // sets the status text and selects the whole path.
        child<QPushButton>(w, "cmdBrowse")->setFocus(Qt::TabFocusReason);
        fileBox()->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        QCOMPARE(StatusPanel(child<QStatusBar>(w, "StatusBar1"), 1)->text(),
                 QString("Enter the Project File location to be imported"));
        QCOMPARE(fileBox()->selectedText(), QString("/srv/Shared/Project.MDB"));
        // Enter moves on as Tab does (the box is the window's one tab stop) and never reaches the box.
        QSignalSpy entered(fileBox(), &QLineEdit::returnPressed);
        QTest::keyClick(fileBox(), Qt::Key_Return);
        // No returnPressed signal means Enter was taken before it reached the box.
        QCOMPARE(entered.count(), 0);
        // The path keeps its letter case when the box is left.
        child<QPushButton>(w, "cmdBrowse")->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        // Leaving the box leaves the path's letter case as typed.
        QCOMPARE(fileBox()->text(), QString("/srv/Shared/Project.MDB"));
    }

    void browse_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::newRow("a file") << "/srv/projects/Project.mdb";
        QTest::newRow("cancelled") << QString();
    }
    void browse()
    {
        QFETCH(QString, chosen);
        QString folder, name;
        frmImport::setFileChooser([&](QWidget*, const QString& f, const QString& n) {
            folder = f;
            name = n;
            return chosen;
        });
        frmImport* w = open();
        child<QPushButton>(w, "cmdBrowse")->click();
        QCOMPARE(folder, fx.programDir().chopped(1));
        QCOMPARE(name, QString("Project.mdb"));
        // In the cancelled row the chooser returns an empty string, and the box ends up empty.
        QCOMPARE(fileBox()->text(), chosen);
        QCOMPARE(QApplication::focusWidget(), fileBox());
    }

    void returnShowsTheMainWindow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("toolbar") << "toolbar";
        QTest::newRow("menu") << "menu";
        QTest::newRow("close box") << "close";
    }
    void returnShowsTheMainWindow()
    {
        QFETCH(QString, how);
        frmImport* w = open();
        // The edit leaves unsaved data, yet each way of returning shows no message and clears
        // gblnDataChanged.
        fileBox()->setText("changed");
        if (how == "toolbar")
            WidgetForm(w).toolbarButton("return")->trigger();
        else if (how == "menu")
            child<QAction>(w, "mnuReturn")->trigger();
        else
            w->close();
        settle();
        QVERIFY(fx.fakes.messages->shown.isEmpty());
        QVERIFY(!gblnDataChanged);
        // Returning removes the import window entirely, not just hides it.
        QVERIFY(!frmImport::instance());
        QVERIFY(MainMenu::instance()->isVisible());
    }

    void importThroughTheWindow_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<int>("answer");
        // Four rows: each engine with a Yes and a No answer.
        for (int e : {int(MainDb::SQLite), int(MainDb::MariaDB)}) {
            const char* n = e == MainDb::SQLite ? "sqlite" : "mariadb";
            QTest::addRow("%s: yes", n) << e << int(Mb::Yes);
            QTest::addRow("%s: no", n) << e << int(Mb::No);
        }
    }
    void importThroughTheWindow()
    {
        QFETCH(int, engine);
        QFETCH(int, answer);
        // Skips the row when its engine is not available.
        MARVOLAN_REQUIRE_ENGINE(engine);
        ProjectSource src(fx.path("Project.mdb"));
        src.createStandard();
        // The source is closed so the import opens the file itself.
        src.close();
        frmImport::setFileChooser([&](QWidget*, const QString&, const QString&) { return src.path(); });
        frmImport* w = open(engine);
        child<QPushButton>(w, "cmdBrowse")->click();
        // The queued answer goes to the question the import asks before it starts; with No, that
        // is the only message shown.
        fx.fakes.messages->answers.enqueue(answer);
        // Each progress step shows whole in the window while the import runs.
        QStringList progress;
        QStringList cut;
        QTimer watch;
        // The timer fires whenever the import processes events; each new "Importing ..." label is
        // recorded once, and cut notes any label outside the window or too small for its text.
        connect(&watch, &QTimer::timeout, this, [&] {
            frmImport* shown = frmImport::instance();
            if (!shown || !shown->isVisible())
                return;
            for (QLabel* label : shown->findChildren<QLabel*>()) {
                const QString text = label->text();
                if (!text.startsWith("Importing ") || !label->isVisible() || progress.contains(text))
                    continue;
                progress << text;
                const QRect area(label->mapTo(shown, QPoint(0, 0)), label->size());
                // For a word-wrapped label the height needed at its width; otherwise its preferred
                // height, with its preferred width checked separately below.
                const int needed =
                    label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
                if (!shown->rect().contains(area) || needed > label->height() ||
                    (!label->wordWrap() && label->sizeHint().width() > label->width()))
                    cut << QString("%1 (%2x%3)").arg(text).arg(label->width()).arg(label->height());
            }
        });
        // A zero interval makes the watch run on every pass of the event loop during the import.
        watch.start(0);
        // The import runs inside this call, so the watch is stopped as soon as it returns.
        WidgetForm(w).toolbarButton("save")->trigger();
        watch.stop();
        settle();
        if (answer == Mb::Yes) {
            // Six of six passwords is the last user step of the standard project source.
            QVERIFY2(progress.contains("Importing users: 6 of 6 passwords"), qPrintable(progress.join("; ")));
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
        }

        // Whatever the answer, the window returns to the main window.
        QVERIFY(!frmImport::instance());
        QVERIFY(MainMenu::instance()->isVisible());
        const int tickets = gcnDatabase->scalar("SELECT COUNT(*) FROM Tickets").toInt();
        if (answer == Mb::No) {
            QCOMPARE(fx.fakes.messages->shown.size(), 1);
            QCOMPARE(tickets, 0);
            return;
        }
        QCOMPARE(lastMessage(), QString("Import of Project Data is complete!"));
        QCOMPARE(tickets, 3);
        // All three imported tickets are assigned to user 1.
        QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM Tickets WHERE AssignedTo = 1").toInt(), 3);

        // A user of the project database logs in with the old password.
        frmLogin* login = frmLogin::instance();
        child<QLineEdit>(login, "txtUserName")->setText("jsmith");
        child<QLineEdit>(login, "txtPassword")->setText("pw-john");
        // A successful login unloads the dialog and sets the user's id and type.
        login->ValidateLogin();
        QVERIFY(!frmLogin::isLoaded());
        QCOMPARE(glngUserID, 2L);
        QCOMPARE(gintUserType, 4);
    }
};

MARVOLAN_TEST_GUI_MAIN(TestFrmImportUi)
#include "test_frmimport_ui.moc"
