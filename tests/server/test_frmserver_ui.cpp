/*
 * Drives the server-installation window through its widgets and checks what it loads from stored
 * settings, how it lists a source medium, which entries it refuses and what a successful run
 * leaves behind. Each test opens the window's single instance through openWindow, whose return
 * callback counts into returned. init builds a fresh fixture, a SQLite main database, the control
 * database and a medium folder with a setup program, a layout file, a cabinet and a file in a
 * subfolder. cleanup unloads the window, flushes deferred deletes and only then closes and drops
 * the database. Message boxes and started processes go to the fixture's fakes, so a test reads
 * what was shown and queues its answers before the box appears.
 */
#include "server/ui/frmServer.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/CommonUtilities.h"
#include "data/modDatabase.h"
#include "framework/HelpFile.h"
#include "framework/SetToolBar.h"
#include "framework/ui/FormHelpers.h"
#include "framework/ui/WidgetForm.h"
#include "framework/ui/modFormControls.h"
#include "support/ModeBitsHold.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include "ServerFiles.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QToolBar>
#include <QtTest>

namespace {

// Finds a descendant control by type and object name and aborts the whole run with qFatal when it
// is absent, so a renamed control fails loudly instead of being dereferenced as null.
template <typename T> T* child(QWidget* w, const char* name)
{
    T* c = w->findChild<T*>(name);
    if (!c)
        qFatal("no control %s", name);
    return c;
}

} // namespace

class TestFrmServer : public QObject
{
    Q_OBJECT
    TestFixture fx;
    TestDatabase db{"mv_fs_"};
    // Counts calls of the return callback handed over in openWindow; init sets it back to zero for
    // each test.
    int returned = 0;

    QString share() const { return fx.path("share/"); }
    // The medium's folder name holds a blank and a non-ASCII letter, and like share it ends in a
    // slash, which is why the shown server directory is compared with the slash chopped off.
    QString medium() const { return fx.path("Medium é/"); }

    // The window is reached through its static instance after open, and each time it hands control
    // back the lambda adds one to returned.
    frmServer* openWindow(int option)
    {
        frmServer::open(option, [this] { ++returned; });
        return frmServer::instance();
    }

private slots:
    void init()
    {
        fx.setUp();
        returned = 0;
        const QString connect = db.createMain(TestDatabase::SQLite, fx);
        // The control database must open with a result of 0 before the shared database is opened
        // on top of it.
        QCOMPARE(TestDatabase::openControl(fx, ProviderIndex::Jet40, connect), 0);
        db.openShared();
        QVERIFY(ServerFiles::write(medium() + "Setup.EXE", "setup"));
        QVERIFY(ServerFiles::write(medium() + "Layout.bin", "DATA1.CAB"));
        QVERIFY(ServerFiles::write(medium() + "DATA1.CAB", "cab"));
        QVERIFY(ServerFiles::write(medium() + "Sub/file.txt", "f"));
        QVERIFY(QDir().mkpath(share()));
        // The window title is built from this value, giving "Marvolan - Server Installation" in
        // the frame test.
        gstrAppTitle = "Marvolan";
    }
    void cleanup()
    {
        // Unloading first and then sending posted DeferredDelete events destroys the window's
        // widgets before the shared database they used is closed and dropped.
        frmServer::unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TestDatabase::closeShared();
        db.drop();
        fx.tearDown();
    }

    void loadsTheStoredDirectoriesAndListsTheMedium()
    {
        SaveSetting(gstrEXEName, "Directories", "NDIR", share());
        SaveSetting(gstrEXEName, "Directories", "SDIR", medium());
        frmServer* w = openWindow(1);
        QCOMPARE(gstrMsgTitle, QString("Server Installation"));
        // With option 1 both stored directories are taken from the settings: the server directory
        // shows without its trailing slash and the medium exactly as stored.
        QCOMPARE(child<QLineEdit>(w, "txtServerDirectory")->text(), share().chopped(1));
        QCOMPARE(child<QComboBox>(w, "cboSourceDrive")->currentText(), medium());
        QVERIFY(child<QRadioButton>(w, "optType_1")->isChecked());
        auto* files = child<QListWidget>(w, "lstFiles");
        // All four files of the medium are listed, the subfolder included; the subfolder's file
        // comes last at index 3.
        QCOMPARE(files->count(), 4);
        QCOMPARE(files->item(3)->text(), medium() + "Sub/file.txt");
        QCOMPARE(child<QLineEdit>(w, "txtFileCount")->text(), QString("4"));
        QVERIFY(child<QPushButton>(w, "cmdNext")->isEnabled());
        // Loading leaves the first entry of gintRecordMode at 1.
        QCOMPARE(gintRecordMode[0], short(1));
        // Only the three entries are editable; the medium's list and count are only shown.
        QVERIFY(child<QLineEdit>(w, "txtServerDirectory")->isEnabled());
        QVERIFY(!child<QLineEdit>(w, "txtServerDirectory")->isReadOnly());
        QVERIFY(child<QComboBox>(w, "cboSourceDrive")->isEnabled());
        QVERIFY(child<QRadioButton>(w, "optType_0")->isEnabled());
        // Reads the colour the form helpers stored on each control, which tells locked fields from
        // editable ones.
        const auto painted = [&](const char* name) {
            return child<QWidget>(w, name)->property("marvolanBackColor").toLongLong();
        };
        QCOMPARE(painted("lstFiles"), qlonglong(glngLockedColor));
        QCOMPARE(painted("txtFileCount"), qlonglong(glngLockedColor));
        QVERIFY(child<QLineEdit>(w, "txtFileCount")->isReadOnly());
        QCOMPARE(painted("txtServerDirectory"), qlonglong(glngEditColor));
        // Loading the stored values does not count as a change; only the later edit of the medium
        // sets gblnDataChanged.
        QVERIFY(!gblnDataChanged);

        // Another medium lists at once. A folder without setup.exe is no medium and is not walked: the
        // file system's root lists nothing (and does not hang the window).
        QVERIFY(ServerFiles::write(fx.path("Second/SETUP.exe"), "setup"));
        // The link inside Second points back at the full medium; a count of one below shows the
        // link is neither listed nor followed.
        QVERIFY(QFile::link(medium(), fx.path("Second/loop")));
        // Setting the edit text alone relists the files, without Enter or any button.
        child<QComboBox>(w, "cboSourceDrive")->setEditText(fx.path("Second"));
        QCOMPARE(files->count(), 1);
        QCOMPARE(files->item(0)->text(), fx.path("Second/SETUP.exe"));
        QVERIFY(gblnDataChanged);
        // The subfolder has no setup program and neither has the root, so both list nothing and
        // the count shows "0".
        for (const QString& folder : {medium() + "Sub", QString("/")}) {
            child<QComboBox>(w, "cboSourceDrive")->setEditText(folder);
            QCOMPARE(files->count(), 0);
            QCOMPARE(child<QLineEdit>(w, "txtFileCount")->text(), QString("0"));
        }
        // An empty server directory disables Next.
        child<QLineEdit>(w, "txtServerDirectory")->clear();
        QVERIFY(!child<QPushButton>(w, "cmdNext")->isEnabled());
    }

    // The window's frame: title, toolbar, menus, status texts of the fields and the Enter key.
    void frameAndFieldEvents()
    {
        // In these option-0 tests the medium comes from gstrSourceDir, since no directories are
        // stored in the settings.
        gstrSourceDir = medium();
        frmServer* w = openWindow(0);
        QCOMPARE(w->windowTitle(), QString("Marvolan - Server Installation"));
        QStringList keys;
        // Separators are skipped, so the bar must hold exactly the save and return buttons, in
        // that order.
        for (QAction* a : child<QToolBar>(w, "Toolbar1")->actions())
            if (!a->isSeparator())
                keys << toolbarKey(a);
        QCOMPARE(keys, QStringList({"save", "return"}));
        QCOMPARE(child<QAction>(w, "mnuSave")->shortcut(), QKeySequence("Ctrl+S"));
        QCOMPARE(child<QAction>(w, "mnuReturn")->shortcut(), QKeySequence("Ctrl+R"));
        for (const char* hidden : {"mnuNew", "mnuCancel", "mnuPrint", "mnuSupport"})
            QVERIFY2(!child<QAction>(w, hidden)->isVisible(), hidden);
        QVERIFY(child<QAction>(w, "mnuAbout")->isVisible());
        // The window fits inside its fixed size.
        QVERIFY(w->centralWidget()->childrenRect().bottom() < w->centralWidget()->height());

        // Focus only moves inside an active window, so the focus-in status texts below depend on
        // this.
        QApplication::setActiveWindow(w);
        auto* dir = child<QLineEdit>(w, "txtServerDirectory");
        auto* drive = child<QComboBox>(w, "cboSourceDrive");
        auto* status = StatusPanel(child<QStatusBar>(w, "StatusBar1"), 1);
        dir->setText(share());
        // Focusing Next first gives the directory a real tab focus-in afterwards, which selects
        // its whole text and sets the status panel.
        child<QPushButton>(w, "cmdNext")->setFocus(Qt::TabFocusReason);
        dir->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        QCOMPARE(status->text(),
                 QString("Enter the Marvolan Network location (server directory) to install or update"));
        QCOMPARE(dir->selectedText(), share());
        // Enter moves on to the medium, and the directory keeps its letter case.
        QTest::keyClick(dir, Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY(drive->hasFocus());
        QCOMPARE(dir->text(), share());
        QCOMPARE(status->text(),
                 QString("Please select the location of the media that contains the Marvolan"));

        // The toolbar's Save checks the entries; its Return goes back (after the unsaved-changes question).
        dir->setText("relative");
        // The toolbar's Save runs the entry check, and the relative path draws exactly one
        // warning.
        WidgetForm(w).toolbarButton("save")->trigger();
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY(fx.fakes.messages->shown[0].text.startsWith("Invalid or Missing Server Directory specified"));
        // The queued Yes answers the unsaved-changes question, after which the callback has run
        // once and the window is unloaded.
        fx.fakes.messages->answers << Mb::Yes;
        WidgetForm(w).toolbarButton("return")->trigger();
        QCOMPARE(returned, 1);
        QVERIFY(!frmServer::isLoaded());
    }

    // A folder this user may not read cannot hold the installation.
    void unreadableServerDirectoryIsRefused()
    {
        const QString locked = fx.path("locked");
        QVERIFY(QDir().mkpath(locked));
        // An empty permission set makes the folder unreadable even to its owner.
        QVERIFY(QFile::setPermissions(locked, QFile::Permissions()));
        gstrSourceDir = medium();
        frmServer* w = openWindow(0);
        child<QLineEdit>(w, "txtServerDirectory")->setText(locked);
        {
            const ModeBitsHold hold;
            w->ValidateScreen1();
        }
        // Permissions are restored before any assertion, because a failing QCOMPARE returns at
        // once and would leave a folder the fixture cannot remove.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY2(fx.fakes.messages->shown[0].text.startsWith("Server Directory does not exist"),
                 qPrintable(fx.fakes.messages->shown[0].text));
        QVERIFY(frmServer::isLoaded());
    }

    // Each row gives the typed directory, the medium folder, the type option and the start of the
    // expected warning; "@/" is replaced by the fixture's program directory, "medium" by the
    // prepared medium, and an option of -1 leaves no type chosen.
    void saveChecksTheEntries_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("mediumFolder");
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("warning");
        const QString badDir = "Invalid or Missing Server Directory specified";
        const QString missing = "Server Directory does not exist";
        QTest::newRow("relative") << "share"
                                  << "medium" << 0 << badDir;
        QTest::newRow("blank") << "  "
                               << "medium" << 0 << badDir;
        // Trimmed, the text would name another folder that exists: the share itself.
        const QString blankEnds = "The Server Directory \"";
        // "@/share " trimmed would be the existing share folder, so the check must flag the blank
        // instead of trimming it.
        QTest::newRow("trailing blank") << "@/share "
                                        << "medium" << 0 << blankEnds;
        QTest::newRow("leading blank") << " @/share"
                                       << "medium" << 0 << blankEnds;
        QTest::newRow("missing") << "@/nowhere"
                                 << "medium" << 0 << missing;
        // A path naming a file is refused like a missing folder.
        QTest::newRow("a file") << "@/Medium é/DATA1.CAB"
                                << "medium" << 0 << missing;
        // The medium here is the subfolder, which holds no setup program.
        QTest::newRow("medium without setup") << "@/share"
                                              << "@/Medium é/Sub" << 0 << "Unable to find the program '";
        QTest::newRow("no type") << "@/share"
                                 << "medium" << -1 << "You must specify if this is a new installation";
    }
    void saveChecksTheEntries()
    {
        QFETCH(QString, directory);
        QFETCH(QString, mediumFolder);
        QFETCH(int, option);
        QFETCH(QString, warning);
        directory.replace("@/", fx.programDir());
        mediumFolder = mediumFolder == "medium" ? medium() : mediumFolder.replace("@/", fx.programDir());
        gstrSourceDir = mediumFolder;
        frmServer* w = openWindow(0);
        child<QLineEdit>(w, "txtServerDirectory")->setText(directory);
        if (option < 0) {
            auto* opt = child<QRadioButton>(w, "optType_0");
            // An auto-exclusive radio button cannot be unchecked on its own, so exclusivity is
            // turned off first to leave neither type chosen.
            opt->setAutoExclusive(false);
            opt->setChecked(false);
        }
        w->ValidateScreen1();
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY2(fx.fakes.messages->shown[0].text.startsWith(warning),
                 qPrintable(fx.fakes.messages->shown[0].text));
        // Every refusal is an OK-only box with the exclamation icon.
        QCOMPARE(fx.fakes.messages->shown[0].buttons, Mb::OKOnly + Mb::Exclamation);
        QVERIFY(frmServer::isLoaded());
        QCOMPARE(returned, 0);
        // Nothing was installed: the share stays empty after every refusal.
        QCOMPARE(QDir(share()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void declinedAndFailedRuns()
    {
        gstrSourceDir = medium();
        frmServer* w = openWindow(0);
        child<QLineEdit>(w, "txtServerDirectory")->setText(share());
        // Answering No to the confirmation ends the run with no further box and the window stays
        // open.
        fx.fakes.messages->answers << Mb::No;
        w->ValidateScreen1();
        QCOMPARE(fx.fakes.messages->shown.size(), 1); // the confirmation alone
        QVERIFY(frmServer::isLoaded());

        // A file already in the share turns the same entries into a refusal of a directory that
        // holds data.
        QVERIFY(ServerFiles::write(share() + "data.txt", "x"));
        fx.fakes.messages->shown.clear();
        w->ValidateScreen1();
        // The refusal is the one box: no generic error box follows it.
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY(fx.fakes.messages->shown[0].text.startsWith("Server Directory contains data"));
        QVERIFY(frmServer::isLoaded());
    }

    void successfulRunStoresTheDirectoriesAndReturns()
    {
        gstrSourceDir = medium();
        frmServer* w = openWindow(0);
        child<QLineEdit>(w, "txtServerDirectory")->setText(share());
        fx.fakes.messages->answers << Mb::Yes;
        // While the run goes on, neither Save nor Return can start again or close the window.
        bool lockedDuringRun = false;
        // onShow runs while the box is up, that is during the run, so it samples the enabled state
        // of the controls at that moment.
        fx.fakes.messages->onShow = [&](const ShownBox& box) {
            if (box.text.startsWith("Server Installation is complete!"))
                lockedDuringRun = !WidgetForm(w).toolbarButton("save")->isEnabled() &&
                                  !WidgetForm(w).toolbarButton("return")->isEnabled() &&
                                  !child<QAction>(w, "mnuSave")->isEnabled() &&
                                  !child<QAction>(w, "mnuReturn")->isEnabled() &&
                                  !child<QPushButton>(w, "cmdNext")->isEnabled();
        };
        // Clicking Next starts the whole run: the check, the queued Yes to the confirmation and
        // the installation.
        child<QPushButton>(w, "cmdNext")->click();
        fx.fakes.messages->onShow = nullptr;
        QVERIFY(lockedDuringRun);
        // On failure the first shown message is printed, which names the step that stopped the
        // run.
        QVERIFY2(!frmServer::isLoaded(), qPrintable(fx.fakes.messages->shown.value(0).text));
        // Without a help file the closing message has no Help button.
        QCOMPARE(fx.fakes.messages->shown.last().text,
                 QString("Server Installation is complete!\r\nPlease refer to HELP for Client Installation "
                         "Instructions\r\n"));
        QVERIFY(!fx.fakes.messages->shown.last().help);
        QCOMPARE(fx.fakes.messages->shown.last().title, QString("Server Installation"));
        QCOMPARE(returned, 1);
        // Both directories are stored, and the installation leaves the setup program, the control
        // file and a connect string whose data source is the share's database.
        QCOMPARE(GetSetting(gstrEXEName, "Directories", "SDIR"), medium());
        QCOMPARE(GetSetting(gstrEXEName, "Directories", "NDIR"), share());
        QVERIFY(QFileInfo::exists(share() + "Setup/Setup.EXE"));
        QVERIFY(QFileInfo::exists(share() + "Marvolan.CFG"));
        QCOMPARE(ParseDBConnect(gstrDBConnect, "Data Source="), share() + "MarvolanDB.mdb");
    }

    // With a help file, the closing message's Help opens it and the message stays to be answered.
    void closingMessageOffersHelp()
    {
        QVERIFY(ServerFiles::write(fx.programDir() + "Marvolan.chm", "help"));
        gstrHelpFile = fx.programDir() + "Marvolan.chm";
        gstrSourceDir = medium();
        frmServer* w = openWindow(0);
        child<QLineEdit>(w, "txtServerDirectory")->setText(share());
        fx.fakes.messages->answers << Mb::Yes;
        w->ValidateScreen1();
        const ShownBox last = fx.fakes.messages->shown.last();
        QVERIFY(last.text.startsWith("Server Installation is complete!"));
        QCOMPARE(last.buttons, Mb::OKOnly + Mb::Information);
        QVERIFY(last.help);
        // No process is started until Help is pressed, and pressing it opens the help file as a
        // document exactly once.
        QVERIFY(fx.fakes.processes->calls.isEmpty());
        last.help();
        QCOMPARE(fx.fakes.processes->calls.size(), 1);
        QCOMPARE(fx.fakes.processes->calls[0].what, QString("document"));
        QCOMPARE(fx.fakes.processes->calls[0].target, gstrHelpFile);
        // Resets HelpFile after gstrHelpFile was pointed at the fixture's file.
        HelpFile::reset();
    }
};

MARVOLAN_TEST_GUI_MAIN(TestFrmServer)
#include "test_frmserver_ui.moc"
