/*
 * Checks what SetupForm and the status-bar helpers do to windows built like Designer's: size by
 * size code, a centred position, the caption, a cleared bookmark, status panels, help and web menu
 * items, and logging. makeWindow gives each test a fresh main window with the help menu's named
 * actions and, optionally, a status bar. The globals set in init and in each test decide captions
 * and visibility, and the fixture's fakes count busy state, pauses and messages.
 */
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "data/modOpenControlDB.h"
#include "framework/HelpFile.h"
#include "framework/modDataControls.h"
#include "framework/ui/modFormControls.h"
#include "support/TestFixture.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>

namespace {
// A record window as Designer builds one: menus, a status bar, a design size.
std::unique_ptr<QMainWindow> makeWindow(const QString& name, bool withStatusBar = true)
{
    auto w = std::make_unique<QMainWindow>();
    w->setObjectName(name);
    // 500×300 is the design size that code 0 keeps.
    w->resize(500, 300);
    QMenu* help = w->menuBar()->addMenu("&Help");
    help->setObjectName("mnuHelp");
    // These object names are the ones SetupForm shows or hides, looked up later through action().
    for (const char* item :
         {"mnuContents", "mnuIndex", "mnuSearchHelp", "mnuD30", "mnuWeb1", "mnuWeb2", "mnuD31"}) {
        QAction* a = help->addAction(QString::fromLatin1(item));
        a->setObjectName(QString::fromLatin1(item));
    }
    // Optional so statusWithoutStatusBarOrText can show that a window without a bar is left alone.
    if (withStatusBar) {
        auto* bar = new QStatusBar(w.get());
        bar->setObjectName("StatusBar1");
        w->setStatusBar(bar);
    }
    return w;
}

QAction* action(QWidget* w, const char* name)
{
    return w->findChild<QAction*>(QString::fromLatin1(name));
}

// Reads the session log in the fixture folder; a missing log gives empty text, so contains checks
// fail instead of erroring.
QString logText(const TestFixture& fx)
{
    QFile f(fx.path("Marvolan.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

class TestFormChrome : public QObject
{
    Q_OBJECT
    TestFixture fx;

private slots:
    void init()
    {
        fx.setUp();
        // The message title feeds the caption "Marvolan - Employees", and the prompt fills panel 1
        // whenever the status text is empty.
        gstrMsgTitle = "Employees";
        gstrStatusPrompt = "Please press a command button";
    }
    void cleanup() { fx.tearDown(); }

    void setupSizesCentresAndCaptions_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QSize>("size");
        // Code 0 keeps the design size, while codes 1 and 2 set fixed sizes whatever the design
        // size is.
        QTest::newRow("design size") << 0 << QSize(500, 300);
        QTest::newRow("standard") << 1 << QSize(642, 484);
        QTest::newRow("large") << 2 << QSize(802, 604);
    }
    void setupSizesCentresAndCaptions()
    {
        QFETCH(int, code);
        QFETCH(QSize, size);
        auto w = makeWindow("frmEmployees");
        // Slot 2 is set beforehand so the test can see that SetupForm clears it.
        gvarBookmark[2] = 17;
        SetupForm(w.get(), code);
        QCOMPARE(w->size(), size);
        QCOMPARE(w->windowTitle(), QString("Marvolan - Employees"));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The window counts as centred when x equals (screen width − frame width) / 2, within a
        // pixel for rounding; for a 1920-pixel screen and a 644-pixel frame, that gives 638.
        QVERIFY(qAbs(w->x() - (screen.width() - w->frameGeometry().width()) / 2) <= 1);
        QVERIFY(!gvarBookmark[2].isValid());
        QVERIFY(fx.fakes.feedback->busy);
        QVERIFY(logText(fx).contains("Form Loaded: frmEmployees: "));
        auto* bar = w->findChild<QStatusBar*>("StatusBar1");
        // Panels are numbered from 1, and panel 1 starts with the prompt.
        QCOMPARE(StatusPanel(bar, 1)->text(), QString("Please press a command button"));
        QCOMPARE(StatusPanel(bar, 2)->width(), 35);
        QCOMPARE(StatusPanel(bar, 4)->text(), QString("03/02/2026"));
        QCOMPARE(bar->height(), 25);
    }

    void helpItemsFollowTheHelpFile()
    {
        auto w = makeWindow("frmEmployees");
        SetupForm(w.get(), 1);
        // With no help file present, the help items stay hidden.
        QVERIFY(!action(w.get(), "mnuContents")->isVisible());
        QVERIFY(!action(w.get(), "mnuD30")->isVisible());
        QVERIFY(!action(w.get(), "mnuIndex")->isVisible());

        // An empty Marvolan.chm followed by SetHelpFile is enough for windows set up afterwards to
        // show their help items with captions.
        QFile(fx.path("Marvolan.chm")).open(QIODevice::WriteOnly);
        SetHelpFile();
        auto w2 = makeWindow("frmDepartments");
        SetupForm(w2.get(), 1);
        QVERIFY(action(w2.get(), "mnuContents")->isVisible());
        QCOMPARE(action(w2.get(), "mnuContents")->text(), QString("&Contents..."));
        QVERIFY(action(w2.get(), "mnuD30")->isVisible());
    }

    void webLinks_data()
    {
        QTest::addColumn<QString>("website");
        QTest::addColumn<QString>("webName");
        QTest::addColumn<QString>("webName2");
        QTest::addColumn<bool>("first");
        QTest::addColumn<QString>("secondCaption");
        // mnuWeb1 shows only when both the address and its name are set; mnuWeb2 always shows,
        // captioned webName2 + " on the Web", which gives " on the Web" when the name is empty.
        QTest::newRow("both set") << "https://example.org"
                                  << "Marvolan"
                                  << "Support" << true << "Support on the Web";
        QTest::newRow("no caption word") << "https://example.org"
                                         << ""
                                         << "" << false << " on the Web";
        QTest::newRow("no address") << ""
                                    << "Marvolan"
                                    << "Support" << false << "Support on the Web";
    }
    void webLinks()
    {
        QFETCH(QString, website);
        QFETCH(QString, webName);
        QFETCH(QString, webName2);
        QFETCH(bool, first);
        QFETCH(QString, secondCaption);
        gstrWebsite = website;
        gstrWebName = webName;
        gstrWebName2 = webName2;
        auto w = makeWindow("frmEmployees");
        SetupForm(w.get(), 1);
        QCOMPARE(action(w.get(), "mnuWeb1")->isVisible(), first);
        if (first)
            QCOMPARE(action(w.get(), "mnuWeb1")->text(), webName + " on the Web");
        QVERIFY(action(w.get(), "mnuWeb2")->isVisible());
        QCOMPARE(action(w.get(), "mnuWeb2")->text(), secondCaption);
    }

    void statusLine_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("logged");
        // A CR LF pair becomes one blank and a lone LF or CR becomes one blank each. Double blanks
        // are folded in a single pass, so "a   b" turns into "a  b". An empty text shows the
        // prompt but logs an empty line.
        QTest::newRow("two lines") << "Error: 3260\r\nRecord locked"
                                   << "Error: 3260 Record locked"
                                   << "Error: 3260 Record locked";
        QTest::newRow("lone breaks") << "a\nb\rc"
                                     << "a b c"
                                     << "a b c";
        QTest::newRow("three blanks") << "a   b"
                                      << "a  b"
                                      << "a  b";
        QTest::newRow("empty shows prompt") << ""
                                            << "Please press a command button"
                                            << "";
    }
    void statusLine()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QFETCH(QString, logged);
        auto w = makeWindow("frmEmployees");
        SetupForm(w.get(), 1);
        // Counted beforehand so the test checks that each ShowStatus call pauses exactly once.
        const int sleeps = fx.fakes.pauser->sleeps;
        ShowStatus(w.get(), message);
        QCOMPARE(StatusPanel(w->findChild<QStatusBar*>("StatusBar1"), 1)->text(), shown);
        // Each logged status line starts with the text followed by ": ".
        QVERIFY(logText(fx).contains("\n" + logged + ": "));
        QCOMPARE(fx.fakes.pauser->sleeps, sleeps + 1);
    }

    void statusWithoutStatusBarOrText()
    {
        // No status bar, or no text: ShowStatus writes nothing to the log and does not pause.
        auto w = makeWindow("frmSearch", false);
        ShowStatus(w.get(), QString("not shown"));
        auto w2 = makeWindow("frmEmployees");
        SetupForm(w2.get(), 1);
        ShowStatus(w2.get(), QVariant());
        QVERIFY(!logText(fx).contains("not shown"));
        QCOMPARE(fx.fakes.pauser->sleeps, 0);
    }

    void recordPosition_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        // A count of zero gives "Dataset is Empty"; other counts get thousands separators, so 1234
        // is shown as "1,234".
        QTest::newRow("empty") << 0 << 0 << "Dataset is Empty";
        QTest::newRow("thousands") << 5 << 1234 << "Record 5 of 1,234";
        QTest::newRow("one") << 1 << 1 << "Record 1 of 1";
    }
    void recordPosition()
    {
        QFETCH(int, position);
        QFETCH(int, count);
        QFETCH(QString, text);
        auto w = makeWindow("frmEmployees");
        SetupForm(w.get(), 1);
        glngRecordPosition[1] = position;
        glngRecordCount[1] = count;
        ShowRecordPosition(w.get(), 1);
        QCOMPARE(StatusPanel(w->findChild<QStatusBar*>("StatusBar1"), 1)->text(), text);
    }

    void loadedWindowsByExactName()
    {
        // Released because UnloadAllForms takes the windows away; the deferred deletes sent below
        // finish the job.
        auto* w = makeWindow("frmEmployees").release();
        auto* d = makeWindow("frmDepartments").release();
        SetupForm(w, 1);
        SetupForm(d, 1);
        w->show();
        QVERIFY(IsFormLoaded("frmEmployees"));
        // Names are matched exactly, case included.
        QVERIFY(!IsFormLoaded("FRMEMPLOYEES"));
        QVERIFY(IsFormLoaded("frmDepartments")); // loaded, though hidden
        // The shown window counts as unloaded at once, while the hidden one stays loaded until the
        // deferred deletes are processed.
        UnloadAllForms();
        QVERIFY(!w->isVisible());
        QVERIFY(!IsFormLoaded("frmEmployees"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!IsFormLoaded("frmDepartments"));
    }

    void programDisplay()
    {
        QWidget w;
        auto* l0 = new QLabel(&w);
        l0->setObjectName("ProgramDisplay_0");
        auto* l1 = new QLabel(&w);
        l1->setObjectName("ProgramDisplay_1");
        gstrCompanyKey = "Marvolan";
        gstrVersion = "8.01.0012";
        gstrExeDate = "03/01/2026";
        // Label 0 shows the company key with the title, and label 1 shows "version (exe date) - "
        // with nothing after the dash here.
        SetProgramDisplay(&w);
        QCOMPARE(l0->text(), QString("Marvolan - Marvolan"));
        QCOMPARE(l1->text(), QString("8.01.0012 (03/01/2026) - "));
        QWidget none;
        // It passes if the call simply returns on a window without the labels.
        SetProgramDisplay(&none); // a window without the labels is left alone
    }
};

MARVOLAN_TEST_GUI_MAIN(TestFormChrome)
#include "test_form_chrome_ui.moc"
