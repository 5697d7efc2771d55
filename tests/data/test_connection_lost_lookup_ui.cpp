// The lookup of a save cut at its commit: its wait, and saves that left no mark to look for.

#include "data/LostLinkWindows.h"

class TestConnectionLostLookupUi : public QObject, LostLinkWindows
{
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // The lookup waits for the old session to leave (here it is killed in a large change, which it rolls
    // back first): the wait is shown from its first step with Cancel, and Cancel leaves the outcome not
    // known.
    void lookupWaitShownWithCancel()
    {
        // The test's own reads wait on a server busy with the change: on a loaded machine they may take
        // longer than the short wait the other cases use to see a server away.
        ConnectionAdapter::setServerWaitSeconds(ConnectionAdapter::DefaultServerWaitSeconds);
        db.create(IncidentDb::MariaDB, fx);
        LookupWaitView::install();
        gcnDatabase->execute("CREATE TABLE Big (N INT PRIMARY KEY, V INT) ENGINE=InnoDB");
        gcnDatabase->execute("INSERT INTO Big SELECT seq, 0 FROM seq_1_to_600000");
        const QString cs = gstrDBConnect;
        std::atomic<qint64> session{0};
        std::thread change([&] {
            try {
                auto holder = DbConnection::open(cs);
                session = holder->scalar("SELECT CONNECTION_ID()").toLongLong();
                holder->beginTrans();
                holder->execute("UPDATE Big SET V = V + 1");
            } catch (const AppError&) {
                // killed by the lookup
            }
        });
        QElapsedTimer waited;
        waited.start();
        while (session == 0 ||
               gcnDatabase
                       ->scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ? AND "
                                "INFO LIKE 'UPDATE Big%' AND TIME_MS > 100",
                                {session.load()})
                       .toInt() == 0) {
            if (waited.elapsed() > 20000) {
                change.join();
                QFAIL("the change never ran");
            }
            QThread::msleep(5);
        }
        WriteMark mark;
        mark.mark = WriteMark::freshMark();
        mark.session = session;
        // Looked up on a link made after the old one, as after a lost link.
        auto looker = DbConnection::open(cs);
        qint64 unused = 0;
        QVERIFY(CommitLookup(*looker).readSession(&unused, &mark.serverStart));
        bool sawBox = false;
        QTimer cancel;
        QObject::connect(&cancel, &QTimer::timeout, [&] {
            QDialog* box = LookupWaitView::shownBox();
            if (!box || !box->isVisible())
                return;
            sawBox = true;
            box->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        });
        cancel.start(0);
        const auto outcome = CommitLookup(*looker).look(mark, 30000);
        cancel.stop();
        change.join();
        QVERIFY(sawBox);
        QCOMPARE(int(outcome), int(CommitLookup::Outcome::NotKnown));
        QVERIFY(!LookupWaitView::shownBox());
    }

    // A lost commit that left no mark (the session could not be read for it, or the route writes none):
    // the box says whether it was stored cannot be checked, with Cancel as its default, and nothing is
    // written again until the user chooses Retry, a later Save included.
    void noMarkCannotBeCheckedCancelByDefault_data()
    {
        QTest::addColumn<bool>("odbc");
        QTest::newRow("server") << false;
        QTest::newRow("odbc") << true;
    }
    void noMarkCannotBeCheckedCancelByDefault()
    {
        QFETCH(bool, odbc);
        CommitLookup::setSessionReadsFail(true);
        struct Restore
        {
            ~Restore() { CommitLookup::setSessionReadsFail(false); }
        } restore;
        openThroughCutter(odbc);
        QCOMPARE(gcnDatabase->engine(), odbc ? DbEngine::ODBC : DbEngine::MySQL);
        QWidget* w = startEdit("department new", "NO MARK");
        QVERIFY(w);
        cutter->arm(QByteArray("\x03"
                               "COMMIT"),
                    {LinkCutter::Cut::AfterServer});
        fx.fakes.messages->answers.enqueue(Mb::Cancel);
        save(w);
        QCOMPARE(cutter->cutsMade(), 1);
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        const ShownBox box = fx.fakes.messages->shown.last();
        QVERIFY2(box.text.contains("cannot be checked"), qPrintable(box.text));
        QVERIFY(!box.text.contains("looks for this save"));
        QCOMPARE(box.buttons & Mb::DefaultButton2, Mb::DefaultButton2);
        QCOMPARE(gintRecordMode[0], short(RecordMode::New));
        QCOMPARE(stored("department new", "NO MARK"), 1);
        // Save again: asked again before anything is written.
        fx.fakes.messages->shown.clear();
        fx.fakes.messages->answers.enqueue(Mb::Cancel);
        save(w);
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY(fx.fakes.messages->shown.last().text.contains("cannot be checked"));
        QCOMPARE(stored("department new", "NO MARK"), 1);
        QCOMPARE(gintRecordMode[0], short(RecordMode::New));
    }

    // A save cut at its commit without a mark: for a new row the box offers to show the rows stored since
    // the save began, the saved one among them when it was stored, while the edit stays on the screen and
    // nothing is written (Cancel). A change of a stored row offers no list.
    void noMarkOffersRowsStoredSince_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("storedEarlier");
        for (const char* window : {"incident new", "department new"}) {
            QTest::addRow("%s, stored", window) << QString(window) << true;
            QTest::addRow("%s, not stored", window) << QString(window) << false;
        }
        QTest::newRow("employee change, stored") << QString("employee change") << true;
    }
    void noMarkOffersRowsStoredSince()
    {
        QFETCH(QString, window);
        QFETCH(bool, storedEarlier);
        CommitLookup::setSessionReadsFail(true);
        struct Restore
        {
            ~Restore() { CommitLookup::setSessionReadsFail(false); }
        } restore;
        openThroughCutter();
        const QString words = window == "department new" ? "LISTED ROW" : "listed row";
        QWidget* w = startEdit(window, words);
        QVERIFY(w);
        cutter->arm(window == "incident new" ? QByteArray("BEGIN NOT ATOMIC")
                                             : QByteArray("\x03"
                                                          "COMMIT"),
                    {storedEarlier ? LinkCutter::Cut::AfterServer : LinkCutter::Cut::BeforeServer});
        QString label, listed;
        // The not-known box's button pressed while it is open; the list box answers OK, the other Cancel
        // (their defaults).
        fx.fakes.messages->onShow = [&](const ShownBox& b) {
            if (b.action) {
                label = b.actionLabel;
                b.action();
            } else if (b.text.contains("this save began")) {
                listed = b.text;
            }
        };
        save(w);
        fx.fakes.messages->onShow = nullptr;
        QCOMPARE(cutter->cutsMade(), 1);
        QVERIFY2(boxes().join("|").contains("cannot be checked"), qPrintable(boxes().join("|")));
        QCOMPARE(stored(window, words), storedEarlier ? 1 : 0);
        if (window == "employee change") {
            QVERIFY(label.isEmpty());
            QVERIFY(listed.isEmpty());
            return;
        }
        QCOMPARE(label, QString("Show Rows Stored Since"));
        QVERIFY2(!listed.isEmpty(), qPrintable(boxes().join("|"))); // read, not failed
        QVERIFY2(listed.contains(words) == storedEarlier, qPrintable(listed));
        // Incidents are listed by their open date, which holds no time: the list says so.
        if (window == "incident new" && storedEarlier)
            QVERIFY2(listed.contains("the list is by day"), qPrintable(listed));
        // The edit stays as typed, still new.
        QCOMPARE(gintRecordMode[0], short(RecordMode::New));
        if (window == "incident new")
            QCOMPARE(c<QPlainTextEdit>(w, "txtDescription")->toPlainText(), words);
        else
            QCOMPARE(c<QLineEdit>(w, "txtDepartment")->text(), words);
    }

    // A window that finds its rows by a hidden key (Special Numbers) offers no list of rows stored since a
    // save began, and reads none: nothing but the not-known box is shown, and nothing written again.
    void noListWhereRowsHaveNoKeyColumn()
    {
        CommitLookup::setSessionReadsFail(true);
        struct Restore
        {
            ~Restore() { CommitLookup::setSessionReadsFail(false); }
        } restore;
        openThroughCutter();
        seedFor("special new");
        QWidget* w = beginEdit("special new", "LISTED");
        QVERIFY(w);
        cutter->arm(QByteArray("\x03"
                               "COMMIT"),
                    {LinkCutter::Cut::AfterServer});
        bool offered = false;
        fx.fakes.messages->onShow = [&](const ShownBox& b) { offered = offered || bool(b.action); };
        save(w);
        fx.fakes.messages->onShow = nullptr;
        QCOMPARE(cutter->cutsMade(), 1);
        QVERIFY(!offered);
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY2(boxes().join("|").contains("cannot be checked"), qPrintable(boxes().join("|")));
        QCOMPARE(count("SELECT COUNT(*) FROM SpecialNumbers WHERE Ext = 'LISTED'"), 1);
        QCOMPARE(shownMode(), QString::number(RecordMode::New));
    }
};

LOST_LINK_TEST_MAIN(TestConnectionLostLookupUi)
#include "test_connection_lost_lookup_ui.moc"
