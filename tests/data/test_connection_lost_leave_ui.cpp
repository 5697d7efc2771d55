// Leaving an edit whose save over a cut link is not known yet (Cancel, New, closing the window): what
// the user is asked and told, and what the window shows afterwards.

#include "data/LostLinkWindows.h"

class TestConnectionLostLeaveUi : public QObject, LostLinkWindows
{
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // Leaving an edit whose save is not known yet (Cancel, New, closing the window): the save is looked up
    // first and the user told what became of it; a stored save is never called unsaved, a save not stored
    // is dropped only when the user says, and nothing is stored twice.
    void leaveAfterNotKnown_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("storedEarlier");
        for (const char* window : {"incident new", "department new", "employee change"})
            for (const char* action : {"cancel", "new", "close"})
                for (const bool stored : {true, false})
                    if (QString(window).startsWith("incident") || QString(action) != "new")
                        QTest::addRow("%s, %s, %s", window, action, stored ? "stored" : "not stored")
                            << QString(window) << QString(action) << stored;
    }
    void leaveAfterNotKnown()
    {
        QFETCH(QString, window);
        QFETCH(QString, action);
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
        fx.fakes.messages->answers.enqueue(Mb::Yes); // the question of a save not stored: leave it
        if (action == "cancel") {
            if (incident)
                static_cast<frmMarvolan*>(w)->mnuCancel_Click();
            else
                RecordWindowDriver::press(w, "cancel");
        } else if (action == "new") {
            if (incident)
                static_cast<frmMarvolan*>(w)->mnuNew_Click();
            else
                RecordWindowDriver::press(w, "new");
        } else {
            w->close();
        }
        QCoreApplication::processEvents();
        const QString told = boxes().join("|");
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY2(!told.contains("have not been saved") || !storedEarlier, qPrintable(told));
        QVERIFY2(told.contains(storedEarlier ? "was stored" : "was not stored"), qPrintable(told));
        const Target t = targetOf(window);
        QCOMPARE(count("SELECT COUNT(*) FROM " + t.table + " WHERE " + t.userColumn + " = 'FIRST'"),
                 storedEarlier ? 1 : 0);
        if (action == "new") {
            QCOMPARE(shownMode(), QString::number(RecordMode::New));
        } else if (action == "cancel") {
            QCOMPARE(shownMode(), QString::number(RecordMode::Browse));
        }
        if (action != "close" && window == "department new") // a stored row is among the rows
            QCOMPARE(rw->records().recordCount(), count("SELECT COUNT(*) FROM Departments"));
    }

    // Cancel over an edit whose save's outcome was not known, each box answered both ways. Every question
    // asks whether to abandon the changes: Yes leaves the edit (and its pending save), No keeps both on the
    // screen. A save found stored shows the row as stored, a new one among the window's rows.
    void leaveBoxAnsweredBothWays_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("answer");
        const char* const outcomes[] = {"stored", "stored, changed since", "not stored", "not known yet",
                                        "cannot be checked"};
        for (const char* window : {"incident change", "incident new", "department new"}) {
            for (const char* outcome : outcomes) {
                const QString o(outcome);
                if (QString(window) == "incident new" && !o.startsWith("stored"))
                    continue;        // the same boxes as a change's
                if (o == "stored") { // told, nothing asked
                    QTest::addRow("%s, %s", window, outcome) << QString(window) << o << int(Mb::OK);
                    continue;
                }
                for (const int answer : {int(Mb::Yes), int(Mb::No)})
                    QTest::addRow("%s, %s, %s", window, outcome, answer == Mb::Yes ? "Yes" : "No")
                        << QString(window) << o << answer;
            }
        }
    }
    void leaveBoxAnsweredBothWays()
    {
        QFETCH(QString, window);
        QFETCH(QString, outcome);
        QFETCH(int, answer);
        const bool uncheckable = outcome == "cannot be checked";
        CommitLookup::setSessionReadsFail(uncheckable);
        struct Restore
        {
            ~Restore() { CommitLookup::setSessionReadsFail(false); }
        } restore;
        openThroughCutter();
        const bool incident = window.startsWith("incident");
        const QString first = window == "department new" ? "FIRST WORDS" : "first words";
        const QString second = window == "department new" ? "LATER WORDS" : "later words";
        QWidget* w = beginEdit(window, first);
        QVERIFY(w);
        const int shownBefore = incident ? grsTickets->recordCount() : 0;
        const bool storedEarlier = outcome != "not stored";
        const bool away = outcome == "not known yet";
        cutter->arm(incident ? QByteArray("BEGIN NOT ATOMIC")
                             : QByteArray("\x03"
                                          "COMMIT"),
                    {storedEarlier ? LinkCutter::Cut::AfterServer : LinkCutter::Cut::BeforeServer}, true);
        fx.fakes.messages->answers.enqueue(Mb::Cancel);
        save(w);
        QCOMPARE(cutter->cutsMade(), 1);
        QVERIFY2(boxes().join("|").contains(uncheckable ? "cannot be checked" : "not known yet"),
                 qPrintable(boxes().join("|")));
        const bool changedSince = outcome != "stored";
        if (changedSince)
            typeUser(w, window, second);
        const QString onScreen = changedSince ? second : first;
        cutter->setAway(away);
        // The server comes back once the question is on the screen.
        fx.fakes.messages->onShow = [&](const ShownBox&) { cutter->setAway(false); };
        fx.fakes.messages->shown.clear();
        fx.fakes.messages->answers.enqueue(answer);
        if (incident)
            static_cast<frmMarvolan*>(w)->mnuCancel_Click();
        else
            RecordWindowDriver::press(w, "cancel");
        QCoreApplication::processEvents();
        fx.fakes.messages->onShow = nullptr;
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        const ShownBox box = fx.fakes.messages->shown.first();
        if (outcome == "stored") {
            QVERIFY2(box.text.contains("was stored."), qPrintable(box.text));
            QCOMPARE(box.buttons & 7, int(Mb::OKOnly));
        } else {
            // A question: whether to abandon the changes, No (keeping them) by default.
            QVERIFY2(box.text.contains("Do you want to abandon the changes"), qPrintable(box.text));
            QCOMPARE(box.buttons & 7, int(Mb::YesNo));
            QCOMPARE(box.buttons & Mb::DefaultButton2, int(Mb::DefaultButton2));
            const QString says = outcome == "stored, changed since" ? "earlier save of this"
                                 : outcome == "not stored"          ? "was not stored"
                                                                    : outcome;
            QVERIFY2(box.text.contains(says), qPrintable(box.text));
            for (const char* other : {"not known yet", "cannot be checked"})
                if (QString(other) != outcome)
                    QVERIFY2(!box.text.contains(other), qPrintable(box.text));
        }
        const Target t = targetOf(window);
        const int storedRows = storedEarlier ? 1 : 0;
        QCOMPARE(count("SELECT COUNT(*) FROM " + t.table + " WHERE " + t.userColumn + " = '" + first + "'"),
                 storedRows);
        QCOMPARE(count("SELECT COUNT(*) FROM " + t.table + " WHERE " + t.userColumn + " = '" + second + "'"),
                 0);
        auto shownText = [&] {
            return incident ? c<QPlainTextEdit>(w, "txtDescription")->toPlainText()
                            : c<QLineEdit>(w, "txtDepartment")->text();
        };
        if (answer == Mb::No) {
            // The edit stays as typed, still an edit, with its save's outcome still to be settled.
            QCOMPARE(shownMode(),
                     QString::number(window.endsWith(" new") ? RecordMode::New : RecordMode::Modify));
            QCOMPARE(shownText(), onScreen);
            return;
        }
        QCOMPARE(shownMode(), QString::number(RecordMode::Browse));
        if (window == "incident change") // the incident as stored now
            QCOMPARE(shownText(), storedEarlier ? first : QString("Incident 1"));
        if (window == "incident new" && storedEarlier) {
            // The new incident joins the window's rows.
            QCOMPARE(grsTickets->recordCount(), shownBefore + 1);
            QCOMPARE(glngRecordCount[0], grsTickets->recordCount());
        }
        if (window == "department new")
            QCOMPARE(rw->records().recordCount(), count("SELECT COUNT(*) FROM Departments"));
    }

    // Cancel, and Yes to abandon, over a change whose save went with the link while the server stays away:
    // once the server answers, the window shows the row as stored (the change when its save was stored, the
    // row as before when not), never the abandoned edit as if it were stored.
    void abandonedChangeShownAsStored_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("storedEarlier");
        for (const char* window : {"department change", "special change"})
            for (const bool stored : {true, false})
                QTest::addRow("%s, %s", window, stored ? "stored" : "not stored")
                    << QString(window) << stored;
    }
    void abandonedChangeShownAsStored()
    {
        QFETCH(QString, window);
        QFETCH(bool, storedEarlier);
        openThroughCutter();
        seedFor(window);
        const Target t = targetOf(window);
        const QString where = rowWhere(window);
        const QString storedValue = "SELECT " + t.userColumn + " FROM " + t.table + " WHERE " + where;
        const QString before = gcnDatabase->scalar(storedValue).toString();
        QWidget* w = beginEdit(window, "FIRST");
        QVERIFY(w);
        cutter->arm(QByteArray("\x03"
                               "COMMIT"),
                    {storedEarlier ? LinkCutter::Cut::AfterServer : LinkCutter::Cut::BeforeServer}, true);
        fx.fakes.messages->answers.enqueue(Mb::Cancel);
        save(w);
        QVERIFY2(boxes().join("|").contains("not known yet"), qPrintable(boxes().join("|")));
        // Asked while the server is still away; the row is read once it answers (Retry).
        fx.fakes.messages->shown.clear();
        fx.fakes.messages->onShow = [this](const ShownBox& box) {
            if (box.text.contains("cannot be reached")) {
                cutter->setAway(false);
                fx.fakes.messages->answers.enqueue(Mb::Retry);
            }
        };
        fx.fakes.messages->answers.enqueue(Mb::Yes);
        try {
            RecordWindowDriver::press(w, "cancel");
        } catch (const ProgramEnded&) {
            QFAIL(qPrintable("the program ended: " + boxes().join("|")));
        }
        fx.fakes.messages->onShow = nullptr;
        cutter->setAway(false);
        const QString told = boxes().join("|");
        QVERIFY2(told.contains("Do you want to abandon the changes") && told.contains("not known yet"),
                 qPrintable(told));
        QCOMPARE(shownMode(), QString::number(RecordMode::Browse));
        const QString stored = db.other()->scalar(storedValue).toString();
        QCOMPARE(stored, storedEarlier ? QString("FIRST") : before);
        QCOMPARE(c<QLineEdit>(w, window.startsWith("department") ? "txtDepartment" : "txtPhone")->text(),
                 stored);
    }
};

LOST_LINK_TEST_MAIN(TestConnectionLostLeaveUi)
#include "test_connection_lost_leave_ui.moc"
