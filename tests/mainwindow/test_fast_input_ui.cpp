// Keys typed with no delay after Tab in every record window and the incident window, queued as the window
// system queues them, with the program's real pauses; and a second request for a window still loading.

#include "mainwindow/FastInputSession.h"

using namespace FastInput;

class TestFastInputUi : public QObject, FastInputSession
{
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // Keys typed with no delay after Tab land whole in the box Tab goes to, whatever it held before.
    void keysRightAfterTab_data() { windowRows(); }
    void keysRightAfterTab()
    {
        QFETCH(QString, window);
        QFETCH(QString, menuItem);
        QFETCH(QString, command);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, typed);
        QVERIFY(open(window, menuItem));
        RecordWindowDriver::press(w, command);
        useRealPauses();
        QVERIFY2(focusOn(control(from)), qPrintable(nameOf(QApplication::focusWidget())));

        TypedInput::Typist typist;
        typist.tab(w).text(w, typed);
        QVERIFY(typist.run());
        QCOMPARE(nameOf(QApplication::focusWidget()), to);
        QCOMPARE(textOf(control(to)), typed);
    }

    // A second request for a single-instance window while its first is still loading neither shows the
    // half-loaded window nor unloads it: the window comes up once, whole.
    void secondRequestWhileLoading_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("menuItem");
        const char* rows[][2] = {
            {"frmCloseCodes", "mnuCloseCodes"}, {"frmRequest", "mnuRequests"},
            {"frmStatus", "mnuStatus"},         {"frmDept", "mnuDepartments"},
            {"frmSpecial", "mnuSpecial"},       {"frmPOs", "mnuPOs"},
            {"frmEmployees", "mnuEmployees"},   {"frmProducts", "mnuProducts"},
            {"frmReleases", "mnuReleases"},     {"frmContacts", ""},
            {"frmUsers", "mnuUsers"},           {"frmPassword", "mnuPassword"},
            {"frmMarvolan", "mnuMarvolan"},
        };
        for (const auto& r : rows)
            QTest::newRow(r[0]) << r[0] << r[1];
    }
    void secondRequestWhileLoading()
    {
        QFETCH(QString, window);
        QFETCH(QString, menuItem);
        MainMenu* main = MainMenu::instance();
        main->show();
        QApplication::setActiveWindow(main);
        QCoreApplication::processEvents();
        auto pauser = std::make_unique<RequestInsidePass>(std::move(services().pauser));
        RequestInsidePass* requests = pauser.get();
        services().pauser = std::move(pauser);
        // Whether the window was on screen when the second request came and once it was answered.
        QList<bool> shownAround;
        auto request = [&] {
            if (window == "frmContacts")
                frmContacts::showWindow(main);
            else
                main->findChild<QAction*>(menuItem)->trigger();
        };
        auto loadingWindow = [&]() -> QWidget* {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == window)
                    return top;
            return nullptr;
        };
        requests->request = [&] {
            QPointer<QWidget> loading = loadingWindow();
            QVERIFY(loading);
            shownAround << loading->isVisible();
            request();
            QVERIFY(loading);
            shownAround << loading->isVisible();
        };
        request();
        QVERIFY(!requests->request); // the second request came while the window loaded
        QCOMPARE(shownAround, (QList<bool>{false, false}));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        w = loadingWindow();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        if (qobject_cast<RecordWindow*>(w.data()))
            QVERIFY(!main->isVisible()); // a record window's load hides the main window
        // At most the empty table's notice, once; never "Products must be defined".
        QVERIFY2(fx.fakes.messages->shown.size() <= 1, qPrintable(RecordWindowDriver::lastMessage(fx.fakes)));
        QVERIFY(!fx.fakes.messages->anyContains("must be defined"));
        if (window == "frmReleases")
            QVERIFY(w->findChild<QComboBox*>("cboProduct")->count() > 0);
        int copies = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            copies += top->objectName() == window ? 1 : 0;
        QCOMPARE(copies, 1);
    }
};

MARVOLAN_TEST_GUI_MAIN(TestFastInputUi)
#include "test_fast_input_ui.moc"
