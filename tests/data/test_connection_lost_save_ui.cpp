// The record and incident windows' saves over a link cut at the commit (through a relay to the test
// server): what is stored and what the user is told when the edit is saved again, changed or not, after
// "not known yet", and when New starts another edit over a pending save.

#include "data/LostLinkWindows.h"

class TestConnectionLostSaveUi : public QObject, LostLinkWindows
{
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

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

LOST_LINK_TEST_MAIN(TestConnectionLostSaveUi)
#include "test_connection_lost_save_ui.moc"
