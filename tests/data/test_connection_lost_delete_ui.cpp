// Delete and Modify over a link cut on their way: the program stays up, and the user is told whether
// the row was deleted.

#include "data/LostLinkWindows.h"

class TestConnectionLostDeleteUi : public QObject, LostLinkWindows
{
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // Delete again after its outcome was not known (the old session could not be ended to look): the row
    // is gone, by this user's own Delete, and the user is told so (a table with a key column, and one with
    // a key of several).
    void deleteAgainAfterNotKnown_data()
    {
        QTest::addColumn<QString>("window");
        // Away between: the next Delete meets the server away, and is told that the earlier one is still not
        // known; the one after it, once the server is back, finds the row gone.
        QTest::addColumn<bool>("awayBetween");
        QTest::newRow("department") << "department" << false;
        QTest::newRow("department, server away between") << "department" << true;
        QTest::newRow("release") << "release" << false;
        QTest::newRow("release, server away between") << "release" << true;
    }
    void deleteAgainAfterNotKnown()
    {
        QFETCH(QString, window);
        QFETCH(bool, awayBetween);
        CommitLookup::setSessionReadsFail(true);
        struct Restore
        {
            ~Restore() { CommitLookup::setSessionReadsFail(false); }
        } restore;
        openThroughCutter();
        seedFor(window);
        if (window == "department") {
            rw = RecordWindowDriver::openFrom(MainMenu::instance(), "cmdDepartment", "frmDept");
        } else {
            rw = openFromMain("frmReleases", "mnuReleases");
            if (rw)
                RecordWindowDriver::press(rw, "movelast");
        }
        QVERIFY(rw);
        const QString where =
            window == "department" ? "Departments" : "Releases WHERE " + rowWhere("release change");
        // The row's own values ride only in the delete's run (its guard), not in its preparing.
        cutter->arm(window == "department" ? "Support" : "shipped", {LinkCutter::Cut::AfterServer});
        fx.fakes.messages->answers.enqueue(Mb::Yes);
        try {
            RecordWindowDriver::press(rw, "delete");
            QVERIFY2(boxes().join("|").contains("not known yet"), qPrintable(boxes().join("|")));
            QCOMPARE(count("SELECT COUNT(*) FROM " + where), 0);
            fx.fakes.messages->shown.clear();
            if (awayBetween && window == "release") {
                // The release's row, read again after the first Delete, is gone: the second Delete tells that
                // the earlier one was stored, then meets the server away as it reads the rows; the user
                // presses Retry once it is back.
                cutter->setAway(true);
                fx.fakes.messages->onShow = [this](const ShownBox& box) {
                    if (box.text.contains("cannot be reached")) {
                        cutter->setAway(false);
                        fx.fakes.messages->answers.enqueue(Mb::Retry);
                    }
                };
                fx.fakes.messages->answers.enqueue(Mb::Yes);
                RecordWindowDriver::press(rw, "delete");
                fx.fakes.messages->onShow = nullptr;
                cutter->setAway(false);
                const QString told = boxes().join("|");
                QVERIFY2(!told.contains("Unexpected"), qPrintable(told));
                QVERIFY2(told.contains("The record was deleted: your earlier Delete was stored"),
                         qPrintable(told));
                QVERIFY(fx.fakes.terminator->ends.isEmpty());
                QCOMPARE(shownMode(), QString::number(RecordMode::Browse));
                QCOMPARE(rw->records().recordCount(), count("SELECT COUNT(*) FROM Releases"));
                QCOMPARE(firstReleaseUntouched(), 1);
                return;
            }
            if (awayBetween) {
                cutter->setAway(true);
                fx.fakes.messages->answers.enqueue(Mb::Yes);
                RecordWindowDriver::press(rw, "delete");
                cutter->setAway(false);
                const QString away = boxes().join("|");
                QVERIFY2(!away.contains("Unexpected"), qPrintable(away));
                QVERIFY2(away.contains("Whether your earlier Delete of it was stored is not known yet"),
                         qPrintable(away));
                QCOMPARE(shownMode(), QString::number(RecordMode::Browse));
                fx.fakes.messages->shown.clear();
            }
            fx.fakes.messages->answers.enqueue(Mb::Yes);
            RecordWindowDriver::press(rw, "delete");
        } catch (const ProgramEnded&) {
            QFAIL(qPrintable("the program ended: " + boxes().join("|")));
        }
        const QString told = boxes().join("|");
        QVERIFY2(told.contains("The record was deleted: your earlier Delete was stored"), qPrintable(told));
        QVERIFY2(!told.contains("another user"), qPrintable(told));
        if (window == "release")
            QCOMPARE(firstReleaseUntouched(), 1);
    }

    // A Delete whose link is cut on its way, in each kind of window (a key column, a hidden key, a key of
    // several columns): the program stays up, and the user is told whether the row was deleted; a row not
    // deleted stays shown for Delete to be chosen again.
    void deleteCutOnItsWay_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("deleted");
        // Away: the server cannot be reached once the link is gone, so the link is not made again. "at its
        // prepare": the link goes as the delete is prepared; "before": the server is away when Delete is
        // pressed.
        QTest::addColumn<QString>("away");
        for (const char* window : {"department", "special", "release"}) {
            QTest::addRow("%s, cut after the server ran it", window) << QString(window) << true << QString();
            QTest::addRow("%s, cut before the server got it", window)
                << QString(window) << false << QString();
            QTest::addRow("%s, cut at its prepare, server away", window)
                << QString(window) << false << QString("at its prepare");
            QTest::addRow("%s, server away before", window) << QString(window) << false << QString("before");
        }
    }
    void deleteCutOnItsWay()
    {
        QFETCH(QString, window);
        QFETCH(bool, deleted);
        QFETCH(QString, away);
        openThroughCutter();
        seedFor(window);
        // The row deleted, and the value that rides only in its delete (the delete's guard).
        QString where, value;
        if (window == "department") {
            rw = RecordWindowDriver::openFrom(MainMenu::instance(), "cmdDepartment", "frmDept");
            where = "Departments WHERE DepartmentNo = 1";
            value = "Support";
        } else if (window == "special") {
            rw = openFromMain("frmSpecial", "mnuSpecial");
            where = "SpecialNumbers WHERE Name = 'Lab'";
            value = "Lab";
        } else {
            rw = openFromMain("frmReleases", "mnuReleases");
            where = "Releases WHERE Project = 1 AND [Release] = '1.00.0000'";
            value = "shipped";
        }
        QVERIFY(rw);
        if (window == "release") // the release after the first
            RecordWindowDriver::press(rw, "movelast");
        const QByteArray table = where.section(' ', 0, 0).toUtf8();
        if (away == "at its prepare")
            cutter->arm("DELETE FROM `" + table + "`", {LinkCutter::Cut::AfterServer}, true);
        else if (away == "before")
            cutter->setAway(true);
        else
            cutter->arm(value.toUtf8(),
                        {deleted ? LinkCutter::Cut::AfterServer : LinkCutter::Cut::BeforeServer});
        // A window that reads its row again to show it meets the server away: the user presses Retry once
        // it is back.
        fx.fakes.messages->onShow = [this](const ShownBox& box) {
            if (box.text.contains("cannot be reached")) {
                cutter->setAway(false);
                fx.fakes.messages->answers.enqueue(Mb::Retry);
            }
        };
        fx.fakes.messages->answers.enqueue(Mb::Yes);
        try {
            RecordWindowDriver::press(rw, "delete");
        } catch (const ProgramEnded&) {
            QFAIL(qPrintable("the program ended: " + boxes().join("|")));
        }
        fx.fakes.messages->onShow = nullptr;
        QCOMPARE(cutter->cutsMade(), away == "before" ? 0 : 1);
        cutter->setAway(false);
        QVERIFY(fx.fakes.terminator->ends.isEmpty());
        const QString told = boxes().join("|");
        QVERIFY2(!told.contains("Unexpected"), qPrintable(told));
        QCOMPARE(count("SELECT COUNT(*) FROM " + where), deleted ? 0 : 1);
        // Another row shown after a delete (none left but the release before it), or the row kept.
        QCOMPARE(shownMode(), QString::number(deleted && window != "release" ? RecordMode::NoRecords
                                                                             : RecordMode::Browse));
        if (deleted) {
            QVERIFY2(!told.contains("not deleted"), qPrintable(told));
        } else {
            QVERIFY2(told.contains("the record was not deleted") && told.contains("choose Delete again"),
                     qPrintable(told));
            QCOMPARE(rw->records().recordCount(), count("SELECT COUNT(*) FROM " + where.section(' ', 0, 0)));
        }
        if (window == "release") {
            QCOMPARE(firstReleaseUntouched(), 1);
            QCOMPARE(c<QLineEdit>(rw, "txtRelease")->text(), QString(deleted ? "0.50.0000" : "1.00.0000"));
        }
    }

    // Modify of a row another copy deleted meanwhile: told, as a save is.
    void modifyOfRowDeletedMeanwhile()
    {
        openThroughCutter();
        gcnDatabase->execute(
            "INSERT INTO Departments (DepartmentNo, Department, Dept) VALUES (2, 'Sales', 'SAL')");
        rw = RecordWindowDriver::openFrom(MainMenu::instance(), "cmdDepartment", "frmDept");
        QVERIFY(rw);
        RecordWindowDriver::press(rw, "movelast");
        QCOMPARE(c<QLineEdit>(rw, "txtDepartment")->text(), QString("Sales"));
        QCOMPARE(db.other()->execute("DELETE FROM Departments WHERE DepartmentNo = 2"), 1);
        fx.fakes.messages->shown.clear();
        RecordWindowDriver::press(rw, "modify");
        QVERIFY2(boxes().join("|").contains("deleted by another user"), qPrintable(boxes().join("|")));
        QCOMPARE(shownMode(), QString::number(RecordMode::Browse));
    }
};

LOST_LINK_TEST_MAIN(TestConnectionLostDeleteUi)
#include "test_connection_lost_delete_ui.moc"
