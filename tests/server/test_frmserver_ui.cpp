#include "server/ui/frmServer.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/CommonUtilities.h"
#include "data/modDatabase.h"
#include "framework/SetToolBar.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include "ServerFiles.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

namespace {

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
    int returned = 0;

    QString share() const { return fx.path("share/"); }
    QString medium() const { return fx.path("Medium é/"); }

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
        QCOMPARE(TestDatabase::openControl(fx, ProviderIndex::Jet40, connect), 0);
        db.openShared();
        QVERIFY(ServerFiles::write(medium() + "Setup.EXE", "setup"));
        QVERIFY(ServerFiles::write(medium() + "Layout.bin", "DATA1.CAB"));
        QVERIFY(ServerFiles::write(medium() + "DATA1.CAB", "cab"));
        QVERIFY(ServerFiles::write(medium() + "Sub/file.txt", "f"));
        QVERIFY(QDir().mkpath(share()));
        gstrAppTitle = "Marvolan";
    }
    void cleanup()
    {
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
        QCOMPARE(child<QLineEdit>(w, "txtServerDirectory")->text(), share().chopped(1));
        QCOMPARE(child<QComboBox>(w, "cboSourceDrive")->currentText(), medium());
        QVERIFY(child<QRadioButton>(w, "optType_1")->isChecked());
        auto* files = child<QListWidget>(w, "lstFiles");
        QCOMPARE(files->count(), 4);
        QCOMPARE(files->item(3)->text(), medium() + "Sub/file.txt");
        QCOMPARE(child<QLineEdit>(w, "txtFileCount")->text(), QString("4"));
        QVERIFY(child<QPushButton>(w, "cmdNext")->isEnabled());
        QCOMPARE(gintRecordMode[0], short(1));
        // Only the three entries are editable; the medium's list and count are only shown.
        QVERIFY(child<QLineEdit>(w, "txtServerDirectory")->isEnabled());
        QVERIFY(!child<QLineEdit>(w, "txtServerDirectory")->isReadOnly());
        QVERIFY(child<QComboBox>(w, "cboSourceDrive")->isEnabled());
        QVERIFY(child<QRadioButton>(w, "optType_0")->isEnabled());
        const auto painted = [&](const char* name) {
            return child<QWidget>(w, name)->property("marvolanBackColor").toLongLong();
        };
        QCOMPARE(painted("lstFiles"), qlonglong(glngLockedColor));
        QCOMPARE(painted("txtFileCount"), qlonglong(glngLockedColor));
        QVERIFY(child<QLineEdit>(w, "txtFileCount")->isReadOnly());
        QCOMPARE(painted("txtServerDirectory"), qlonglong(glngEditColor));
        QVERIFY(!gblnDataChanged);

        // Another medium folder lists at once; emptying the directory disables Save.
        child<QComboBox>(w, "cboSourceDrive")->setEditText(medium() + "Sub");
        QCOMPARE(files->count(), 1);
        QVERIFY(gblnDataChanged);
        child<QLineEdit>(w, "txtServerDirectory")->clear();
        QVERIFY(!child<QPushButton>(w, "cmdNext")->isEnabled());
    }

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
        QTest::newRow("missing") << "@/nowhere"
                                 << "medium" << 0 << missing;
        QTest::newRow("a file") << "@/Medium é/DATA1.CAB"
                                << "medium" << 0 << missing;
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
            opt->setAutoExclusive(false);
            opt->setChecked(false);
        }
        w->ValidateScreen1();
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY2(fx.fakes.messages->shown[0].text.startsWith(warning),
                 qPrintable(fx.fakes.messages->shown[0].text));
        QCOMPARE(fx.fakes.messages->shown[0].buttons, Mb::OKOnly + Mb::Exclamation);
        QVERIFY(frmServer::isLoaded());
        QCOMPARE(returned, 0);
        QCOMPARE(QDir(share()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void declinedAndFailedRuns()
    {
        gstrSourceDir = medium();
        frmServer* w = openWindow(0);
        child<QLineEdit>(w, "txtServerDirectory")->setText(share());
        fx.fakes.messages->answers << Mb::No;
        w->ValidateScreen1();
        QCOMPARE(fx.fakes.messages->shown.size(), 1); // the confirmation alone
        QVERIFY(frmServer::isLoaded());

        QVERIFY(ServerFiles::write(share() + "data.txt", "x"));
        fx.fakes.messages->shown.clear();
        w->ValidateScreen1();
        QCOMPARE(fx.fakes.messages->shown.size(), 2);
        QCOMPARE(fx.fakes.messages->shown[1].text,
                 QString("Error during Server Installation.\r\nPlease contact Information Services"));
        QCOMPARE(fx.fakes.messages->shown[1].buttons, Mb::OKOnly + Mb::Critical);
        QVERIFY(frmServer::isLoaded());
    }

    void successfulRunStoresTheDirectoriesAndReturns()
    {
        gstrSourceDir = medium();
        frmServer* w = openWindow(0);
        child<QLineEdit>(w, "txtServerDirectory")->setText(share());
        fx.fakes.messages->answers << Mb::Yes;
        child<QPushButton>(w, "cmdNext")->click();
        QVERIFY2(!frmServer::isLoaded(), qPrintable(fx.fakes.messages->shown.value(0).text));
        QCOMPARE(returned, 1);
        QCOMPARE(GetSetting(gstrEXEName, "Directories", "SDIR"), medium());
        QCOMPARE(GetSetting(gstrEXEName, "Directories", "NDIR"), share());
        QVERIFY(QFileInfo::exists(share() + "Setup/Setup.EXE"));
        QVERIFY(QFileInfo::exists(share() + "Marvolan.CFG"));
        QCOMPARE(ParseDBConnect(gstrDBConnect, "Data Source="), share() + "MarvolanDB.mdb");
    }
};

MARVOLAN_TEST_GUI_MAIN(TestFrmServer)
#include "test_frmserver_ui.moc"
