// The requester dialog offscreen over a real main database: its list, the clicks that toggle a
// selection, the three buttons, the close box, and the database without incidents.

#include "common/CommonRoutines.h"
#include "common/modUser.h"
#include "data/modDatabase.h"
#include "reports/RequestorFilter.h"
#include "reports/ui/frmSelectRequestor.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

// Each slot runs against a fresh SQLite main database that init builds and cleanup drops. Slots
// that need the dialog on screen set a show hook; the hook receives the dialog and must show it
// and end it itself.
class TestFrmSelectRequestor : public QObject
{
    Q_OBJECT
    TestFixture fx;
    // Created in init with the password "pw" and opened as the shared connection that gcnDatabase
    // reaches; cleanup closes that connection before dropping the database.
    TestDatabase db;

    // Collects the entries from top to bottom, so one QCOMPARE against a QStringList checks both
    // the names and their order.
    static QStringList texts(const QListWidget* list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }

    // Clicks the centre of the entry's rectangle on the viewport, so the toggle goes through the
    // list's own mouse handling rather than a direct setSelected. The text must match exactly one
    // entry.
    static void clickEntry(QListWidget* list, const QString& text)
    {
        const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
        QVERIFY2(found.size() == 1, qPrintable(text));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found[0]).center());
    }

    // Finds a button by the object name cmdOkay_ followed by the index; the data rows pair 0, 1
    // and 2 with ALL, OPEN and CLOSED. Gives null when there is no such child.
    static QPushButton* button(QWidget& d, int index)
    {
        return d.findChild<QPushButton*>("cmdOkay_" + QString::number(index));
    }

private slots:
    // Ticket 3 gets requester 999, which has no employee row, and ticket 5 gets no requester at
    // all. The open and closed filters are set to the conditions that the expected fragments
    // embed, and the message title is the one noIncidentSaysSoAndCloses expects.
    void init()
    {
        fx.setUp();
        db.createMain(TestDatabase::SQLite, fx, "pw");
        db.openShared();
        // requested by an employee number without a row, and by nobody
        gcnDatabase->execute("UPDATE Tickets SET RequestedBy = 999 WHERE TicketID = 3");
        gcnDatabase->execute("UPDATE Tickets SET RequestedBy = NULL WHERE TicketID = 5");
        // Bound as a parameter, so the apostrophe, hyphen and accents reach the column exactly as
        // written.
        gcnDatabase->execute("UPDATE Employees SET LastName = ? WHERE EmployeeNo = 104", {"O'Kafor-Núñez"});
        gstrOpenFilter = " WHERE  Status <> 3 ";
        gstrClosedFilter = " WHERE  Status = 3 ";
        gstrMsgTitle = "Reports";
    }
    // Both hooks are cleared so that a hook set by one slot never runs in the next.
    void cleanup()
    {
        frmSelectRequestor::setShowHook({});
        RequestorFilter::setDialog({});
        TestDatabase::closeShared();
        db.drop();
        fx.tearDown();
    }

    // Each requester once, by name; a number without an employee row under the number; each click on
    // an entry switches it; the button builds the fragment of the entries chosen, in list order.
    void buttonsBuildTheChoice_data()
    {
        // index is the button pressed, sql is the fragment expected in gstrRequestorFilter, and
        // choice is the expected RequesterChoice as an int.
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("choice");
        // Two placeholders, because two entries stay chosen after the four clicks in the test.
        QTest::newRow("ALL") << 0 << " AND (RequestedBy = ? OR RequestedBy = ?) "
                             << int(RequesterChoice::All);
        QTest::newRow("OPEN") << 1 << " AND (Status <> 3) AND (RequestedBy = ? OR RequestedBy = ?) "
                              << int(RequesterChoice::Open);
        QTest::newRow("CLOSED") << 2 << " AND (Status = 3) AND (RequestedBy = ? OR RequestedBy = ?) "
                                << int(RequesterChoice::Closed);
    }
    void buttonsBuildTheChoice()
    {
        QFETCH(int, index);
        bool seen = false;
        // choose calls this instead of showing the dialog; seen proves the hook ran, and so that
        // the checks inside it ran.
        frmSelectRequestor::setShowHook([&](frmSelectRequestor& d) {
            seen = true;
            d.show();
            QApplication::processEvents();
            QListWidget* list = d.lstRequestors();
            // The bare number comes first, then the names in order. Ticket 5, which has no
            // requester, adds no entry, and 999 shows as its number.
            QCOMPARE(texts(list), (QStringList{"999", "Grace O'Kafor-Núñez", "John Smith", "Pablo Garcia"}));
            // Each entry keeps its employee number under Qt::UserRole; these are the values bound
            // to the fragment's placeholders.
            QCOMPARE(list->item(0)->data(Qt::UserRole).toLongLong(), 999);
            clickEntry(list, "Pablo Garcia");
            clickEntry(list, "John Smith");
            clickEntry(list, "999");
            // Traced: Pablo on, John on, 999 on, John off, which leaves 999 and Pablo Garcia
            // chosen.
            clickEntry(list, "John Smith"); // off again
            QTest::mouseClick(button(d, index), Qt::LeftButton);
            // Any of the three buttons hides the dialog, which lets choose return.
            QVERIFY(!d.isVisible());
        });
        QVERIFY(frmSelectRequestor::choose());
        QVERIFY(seen);
        QTEST(gstrRequestorFilter.sql, "sql");
        // The values follow list order, not click order: Pablo Garcia was clicked first, but 999
        // sits above him, so the values are 999 and then his number, 103.
        QCOMPARE(gstrRequestorFilter.values, (QVariantList{qlonglong(999), qlonglong(103)}));
        QTEST(int(gintRequestorChoice), "choice");
    }

    // ALL with nobody chosen covers everybody; the close box keeps the previous choice.
    void closeBoxKeepsThePreviousChoice()
    {
        frmSelectRequestor::setShowHook([](frmSelectRequestor& d) {
            d.show();
            QApplication::processEvents();
            // ALL with nothing selected gives an empty fragment, so no requester condition is
            // added.
            QTest::mouseClick(button(d, 0), Qt::LeftButton);
        });
        QVERIFY(frmSelectRequestor::choose());
        QVERIFY(gstrRequestorFilter.sql.isEmpty());
        QCOMPARE(gintRequestorChoice, RequesterChoice::All);

        // Stores OPEN for requester 104 as an earlier run would; before keeps a copy to compare
        // with after the close box.
        RequestorFilter::store(RequesterChoice::Open, {104});
        const ReportQuery before = gstrRequestorFilter;
        frmSelectRequestor::setShowHook([](frmSelectRequestor& d) {
            d.show();
            QApplication::processEvents();
            // A selection is made and then dropped by the close box: choose returns false and
            // leaves the stored fragment, values and choice untouched.
            d.lstRequestors()->item(1)->setSelected(true);
            d.close();
        });
        QVERIFY(!frmSelectRequestor::choose());
        QCOMPARE(gstrRequestorFilter.sql, before.sql);
        QCOMPARE(gstrRequestorFilter.values, before.values);
        QCOMPARE(gintRequestorChoice, RequesterChoice::Open);
    }

    // The reports reach the real dialog, shown modally, through the hook it installs.
    void reportsShowTheDialogModally()
    {
        // The hook that install sets up lets SelectRequestors open the real dialog modally.
        frmSelectRequestor::install();
        // A zero timer fires only once the modal dialog's event loop runs, so the active modal
        // widget is the dialog. Item 1 is requester 104 in this database, and button 1 is OPEN.
        QTimer::singleShot(0, [] {
            auto* d = qobject_cast<frmSelectRequestor*>(QApplication::activeModalWidget());
            if (!d)
                return;
            d->lstRequestors()->item(1)->setSelected(true);
            d->cmdOkay_Click(1);
        });
        // If the dialog is not found, the guard closes it after five seconds, so the test fails
        // instead of hanging.
        QTimer guard; // closes a dialog that would hang the test
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, this, [] {
            if (QWidget* m = QApplication::activeModalWidget())
                m->close();
        });
        guard.start(5000);
        ReportContext c;
        // The choice comes back in the context passed to SelectRequestors.
        QVERIFY(SelectRequestors(c));
        QCOMPARE(c.requesterChoice, RequesterChoice::Open);
        QCOMPARE(c.requesterFilter.values, QVariantList{qlonglong(104)});
    }

    void noIncidentSaysSoAndCloses()
    {
        // With no tickets left there is no requester to list.
        gcnDatabase->execute("DELETE FROM Tickets");
        RequestorFilter::store(RequesterChoice::Closed, {101});
        QTimer guard;
        guard.setSingleShot(true);
        // rescued stays false only if no modal window is still open at five seconds, so choose
        // must return after the message without waiting on a dialog.
        bool rescued = false;
        connect(&guard, &QTimer::timeout, this, [&rescued] {
            if (QWidget* m = QApplication::activeModalWidget()) {
                rescued = true;
                m->close();
            }
        });
        guard.start(5000);
        QVERIFY(!frmSelectRequestor::choose());
        QVERIFY(!rescued);
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        const ShownBox& box = fx.fakes.messages->shown.first();
        QCOMPARE(box.text, QString("There are no Employees who have opened an incident!"));
        QCOMPARE(box.buttons, Mb::OKOnly + Mb::Information);
        QCOMPARE(box.title, QString("Reports"));
        // The choice stored before the call survives the refusal.
        QCOMPARE(gintRequestorChoice, RequesterChoice::Closed);
        QCOMPARE(gstrRequestorFilter.values, QVariantList{qlonglong(101)});
    }

    // Any other failure while filling the list is unexpected: reported under the dialog's name.
    void listFailureEndsTheProgram()
    {
        // With Employees gone, the list query fails with an error rather than returning an empty
        // result.
        gcnDatabase->execute("DROP TABLE Employees");
        frmSelectRequestor d;
        bool ended = false;
        try {
            // Called directly on a dialog that was never shown. The failure ends the program by
            // throwing ProgramEnded, which is caught here so its cause can be checked.
            d.LoadRequestors();
        } catch (const ProgramEnded& e) {
            ended = true;
            QCOMPARE(e.cause, ExitCause::UnexpectedError);
        }
        QVERIFY(ended);
        QVERIFY(fx.fakes.messages->anyContains("Unexpected Error in frmSelectRequestor: LoadRequestors"));
    }

    // As the user sees it: every control inside the window, nothing overlapping, texts not cut.
    void looksRight()
    {
        frmSelectRequestor::setShowHook([](frmSelectRequestor& d) {
            d.show();
            QApplication::processEvents();
            QCOMPARE(d.windowTitle(), QString("Select Incident Requestor"));
            const QRect inside = d.rect();
            QList<QRect> buttons;
            // Each button is compared with those already collected, so every pair is checked once.
            for (int i = 0; i < 3; ++i) {
                QPushButton* b = button(d, i);
                QVERIFY(inside.contains(b->geometry()));
                // The button is at least as wide as its text's advance, so the label is not
                // clipped.
                QVERIFY(b->width() >= b->fontMetrics().horizontalAdvance(b->text()));
                for (const QRect& other : buttons)
                    QVERIFY(!other.intersects(b->geometry()));
                buttons << b->geometry();
                QVERIFY(!b->geometry().intersects(d.lstRequestors()->geometry()));
            }
            QVERIFY(inside.contains(d.lstRequestors()->geometry()));
            // The dialog fits a 1024 by 768 screen.
            QVERIFY(d.width() <= 1024 && d.height() <= 768);
            const QImage shot = d.grab().toImage();
            QVERIFY(!shot.isNull());
            // A screenshot is saved only when MARVOLAN_SHOT_DIR is set.
            const QString dir = qEnvironmentVariable("MARVOLAN_SHOT_DIR");
            if (!dir.isEmpty())
                shot.save(QDir(dir).filePath("frmSelectRequestor.png"));
            d.close();
        });
        // The result is not checked; the hook closes the dialog after its checks.
        frmSelectRequestor::choose();
    }
};

MARVOLAN_TEST_GUI_MAIN(TestFrmSelectRequestor)
#include "test_frmselectrequestor_ui.moc"
