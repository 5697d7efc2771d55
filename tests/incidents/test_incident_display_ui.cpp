// The incident window's display path: lookup lists as other copies left them, kept while nothing changed,
// and one paint per display.
#include "data/modDatabase.h"
#include "framework/SetToolBar.h"
#include "framework/modComboHelpers.h"
#include "framework/modDataControls.h"
#include "framework/ui/modFormControls.h"
#include "incidents/IncidentDb.h"
#include "incidents/ui/frmMarvolan.h"
#include "support/PaintPasses.h"
#include "support/TestFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>

namespace {
QStringList items(const QComboBox* cbo)
{
    QStringList out;
    for (int i = 0; i < cbo->count(); ++i)
        out << cbo->itemText(i);
    return out;
}
} // namespace

class TestIncidentDisplay : public QObject
{
    Q_OBJECT
    TestFixture fx;
    IncidentDb db;
    frmMarvolan* w = nullptr;

    template <class T> T* c(const char* name)
    {
        T* t = w->findChild<T*>(name);
        if (!t)
            qFatal("no control %s", name);
        return t;
    }
    // Incidents 1 (product 1) and 2 (product 2, no priority) in the window, on the first.
    void openWindow(int engine)
    {
        db.create(engine, fx);
        db.addTicket(1, 1);
        db.addTicket(2, 1, 1, 2);
        db.exec("UPDATE Tickets SET Priority = NULL WHERE TicketID = 2");
        w = frmMarvolan::instance();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }

private slots:
    void init() { fx.setUp(); }
    void cleanup()
    {
        frmMarvolan::unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        w = nullptr;
        if (grsTickets)
            grsTickets->close();
        db.drop();
        fx.tearDown();
    }

    void lookupsOfOtherCopiesShowAtTheNextDisplay_data() { IncidentDb::addEngineData(); }
    void lookupsOfOtherCopiesShowAtTheNextDisplay()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        openWindow(engine);
        QCOMPARE(items(c<QComboBox>("cboDept")), QStringList{"Support"});
        QCOMPARE(c<QComboBox>("cboPriority")->currentText(), QString("Normal"));

        db.other()->execute(
            "INSERT INTO Departments (DepartmentNo, Department, Dept) VALUES (2, 'Accounts', 'ACC')");
        db.other()->execute("INSERT INTO POs (ID, ProjectNo, PONumber) VALUES (102, 2, 'PO-P2')");
        db.exec("UPDATE Priorities SET Description = 'Urgent' WHERE Priority = 1");
        w->RecordData(DataControlAction::Next);
        QCOMPARE(c<QLineEdit>("txtTicketNo")->text(), QString("2"));
        QCOMPARE(items(c<QComboBox>("cboDept")), (QStringList{"Accounts", "Support"}));
        QCOMPARE(c<QComboBox>("cboDept")->currentText(), QString("Support"));
        QCOMPARE(items(c<QComboBox>("cboPO")), (QStringList{"PO-P1", "PO-P2"}));
        QVERIFY(items(c<QComboBox>("cboPriority")).contains("Urgent"));
        // Every list starts the display without a selection: an incident without priority shows none.
        QCOMPARE(c<QComboBox>("cboPriority")->currentIndex(), -1);

        // Back and forth with nothing changed (the first incident's orders were read before the changes):
        // the lists are not read again where the engine can tell.
        w->RecordData(DataControlAction::Previous);
        const int queries = modComboHelpers::listQueries();
        w->RecordData(DataControlAction::Next);
        w->RecordData(DataControlAction::Previous);
        w->RecordData(DataControlAction::Next);
        QCOMPARE(c<QComboBox>("cboPO")->currentText(), QString("PO-P1"));
        if (engine == IncidentDb::SQLite)
            QCOMPARE(modComboHelpers::listQueries(), queries);
        else
            QVERIFY(modComboHelpers::listQueries() > queries);
        QVERIFY(!gblnDataChanged);
    }

    // The fields, nine lists (each after an event pass) and the toolbar change, then the window paints once;
    // the status line shows the new position.
    void aMovePaintsTheWindowOnce()
    {
        openWindow(IncidentDb::SQLite);
        // What the showing left to do is done first, as it is by the time a user clicks.
        QCoreApplication::processEvents();
        w->repaint();
        PaintPasses passes(w, c<QLineEdit>("txtTicketNo"));
        w->RecordData(DataControlAction::Next);
        QCoreApplication::processEvents();
        QCOMPARE(c<QLineEdit>("txtTicketNo")->text(), QString("2"));
        QCOMPARE(passes.count(), 1);
        QCOMPARE(StatusPanel(c<QStatusBar>("StatusBar1"), 1)->text(), QString("Record 2 of 2"));
    }
};

MARVOLAN_TEST_GUI_MAIN(TestIncidentDisplay)
#include "test_incident_display_ui.moc"
