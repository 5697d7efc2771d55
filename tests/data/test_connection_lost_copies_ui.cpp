// Saves over a link cut at the commit while a second copy changes the row before the next Save: the
// next Save is guarded like any save, and a conflict is told, never written over.

#include "data/LostLinkWindows.h"

class TestConnectionLostCopiesUi : public QObject, LostLinkWindows
{
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // A second copy changes the row between the lost save and the next Save: the next Save writes only
    // what the user changed and is guarded like any save, against the row as the edit began (earlier
    // save not stored) or as the earlier save stored it (stored). A field the other copy changed is told
    // as a conflict (named when both changed it), and never written over unseen.
    void secondCopyBetweenLostSaveAndNextSave_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("storedEarlier");
        QTest::addColumn<QString>("other"); // what the second copy changes: "both", "other only", "nothing"
        for (const char* window :
             {"incident change", "incident new", "department new", "department change", "employee change",
              "special new", "special change", "release new", "release change"}) {
            for (const bool storedEarlier : {true, false}) {
                if (!storedEarlier && QString(window).endsWith(" new"))
                    continue; // no row for the other copy to change
                for (const char* other : {"both", "other only", "nothing"})
                    QTest::addRow("%s, earlier save %s, %s changed", window,
                                  storedEarlier ? "stored" : "not stored", other)
                        << QString(window) << storedEarlier << QString(other);
            }
        }
    }
    void secondCopyBetweenLostSaveAndNextSave()
    {
        QFETCH(QString, window);
        QFETCH(bool, storedEarlier);
        QFETCH(QString, other);
        const bool bothChanged = other == "both";
        openThroughCutter();
        seedFor(window);
        const bool incident = window.startsWith("incident");
        const Target t = targetOf(window);
        QWidget* w = beginEdit(window, "FIRST");
        QVERIFY(w);
        cutter->arm(incident ? QByteArray("BEGIN NOT ATOMIC")
                             : QByteArray("\x03"
                                          "COMMIT"),
                    {storedEarlier ? LinkCutter::Cut::AfterServer : LinkCutter::Cut::BeforeServer}, true);
        fx.fakes.messages->answers.enqueue(Mb::Cancel);
        save(w);
        QVERIFY2(boxes().join("|").contains("not known yet"), qPrintable(boxes().join("|")));
        QCOMPARE(cutter->cutsMade(), 1);
        cutter->setAway(false);

        // The second copy, on a link of its own.
        const QString where = rowWhere(window);
        const QString column = bothChanged ? t.userColumn : t.otherColumn;
        const QVariant value = bothChanged ? QVariant("C-CHANGED") : t.otherValue;
        if (other != "nothing")
            QCOMPARE(
                db.other()->execute("UPDATE " + t.table + " SET " + column + " = ? WHERE " + where, {value}),
                1);

        typeUser(w, window, "SECOND");
        fx.fakes.messages->shown.clear();
        save(w);
        QString told = boxes().join("|");
        if (storedEarlier) {
            QVERIFY2(told.contains("Your earlier save was stored"), qPrintable(told));
            QCOMPARE(shownMode(), QString::number(RecordMode::Modify));
            fx.fakes.messages->shown.clear();
            save(w);
            told = boxes().join("|");
        }
        if (other == "nothing") {
            // Nobody else changed it: stored, with nothing more to tell, the earlier save's change kept.
            QVERIFY2(told.isEmpty(), qPrintable(told));
            QCOMPARE(shownMode(), QString::number(RecordMode::Browse));
            QCOMPARE(gcnDatabase->scalar("SELECT " + t.userColumn + " FROM " + t.table + " WHERE " + where)
                         .toString(),
                     QString("SECOND"));
            if (window.startsWith("release")) {
                QCOMPARE(firstReleaseUntouched(), 1);
                QCOMPARE(count("SELECT COUNT(*) FROM Releases"), window == "release new" ? 3 : 2);
            }
            if (window == "release change") // still on the release edited
                QCOMPARE(c<QLineEdit>(rw, "txtRelease")->text(), QString("1.00.0000"));
            return;
        }
        // Told as any conflict: the stored row shown with the user's entries, still an edit.
        QVERIFY2(told.contains("This Data has changed since you first found it"), qPrintable(told));
        if (bothChanged)
            QVERIFY2(told.contains("C-CHANGED"), qPrintable(told));
        QCOMPARE(shownMode(), QString::number(RecordMode::Modify));
        // Saved again after looking: stored, the other copy's change kept where the user left it.
        fx.fakes.messages->shown.clear();
        save(w);
        QCOMPARE(boxes(), QStringList{});
        QCOMPARE(shownMode(), QString::number(RecordMode::Browse));
        QCOMPARE(
            gcnDatabase->scalar("SELECT " + t.userColumn + " FROM " + t.table + " WHERE " + where).toString(),
            QString("SECOND"));
        if (!bothChanged)
            QCOMPARE(gcnDatabase
                         ->scalar("SELECT COUNT(*) FROM " + t.table + " WHERE " + where + " AND " +
                                      t.otherColumn + " = ?",
                                  {t.otherValue})
                         .toInt(),
                     1);
        if (window.endsWith(" new")) // stored once, and listed once
            QCOMPARE(count("SELECT COUNT(*) FROM " + t.table + " WHERE " + t.userColumn + " = 'SECOND'"), 1);
        if (window.startsWith("release"))
            QCOMPARE(firstReleaseUntouched(), 1);
        if (window == "release change")
            QCOMPARE(c<QLineEdit>(rw, "txtRelease")->text(), QString("1.00.0000"));
    }
};

LOST_LINK_TEST_MAIN(TestConnectionLostCopiesUi)
#include "test_connection_lost_copies_ui.moc"
