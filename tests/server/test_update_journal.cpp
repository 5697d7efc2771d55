#include "UpdateFixture.h"
#include "server/UpdateJournal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#ifndef UPDAPP
#define UPDAPP ""
#endif

using namespace UpdateFixture;

// The update journal of the client's folder read by the next run of the updater or start of the program:
// one it cannot read now, one that is not a journal, and old files kept aside on purpose.
class TestUpdateJournal : public QObject
{
    Q_OBJECT
    TestFixture fx;

    QString net() const { return fx.path("net share/"); }

    // A run of the updater with its steps named on its error output: its exit code (128 when killed) and
    // the steps it began, in order.
    using Run = UpdaterRun;
    Run runUpdater(const QStringList& args = {})
    {
        return UpdaterRun::of(fx.programDir(), UPDAPP, args);
    }

    // An update of three program files the client holds and a library it has not; the client's folder
    // holds nothing else but the updater.
    void prepareUpdate()
    {
        const QString dir = fx.programDir();
        for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (name != "UpdApp.exe")
                QVERIFY(QFile::remove(dir + name));
        QByteArray list;
        for (const QString name : {"Marvolan", "libone.so", "Marvolan Help.chm", "libnew.so"}) {
            writeFile(net() + name, QByteArray(600, 'n'));
            if (name != "libnew.so")
                writeFile(dir + name, "old " + name.toUtf8());
            list += (net() + name + ", " + dir + name + "\r\n").toUtf8();
        }
        writeFile(dir + "Marvolan.dat", list);
    }
    // "old" or "new" when the client holds one version whole; else what each file holds.
    QString versionHeld() const
    {
        const QString dir = fx.programDir();
        bool allOld = !QFileInfo::exists(dir + "libnew.so");
        bool allNew = readText(dir + "libnew.so") == QString(600, 'n');
        QStringList held;
        for (const QString name : {"Marvolan", "libone.so", "Marvolan Help.chm"}) {
            const QString text = readText(dir + name);
            allOld = allOld && text == "old " + name;
            allNew = allNew && text == QString(600, 'n');
            held << name + ": " + text.left(12);
        }
        return allOld ? "old" : allNew ? "new" : held.join(", ");
    }
    // What an update may leave in the client's folder: files written beside or kept aside, its journal.
    QStringList leftovers() const
    {
        const QString dir = fx.programDir();
        QStringList found = QDir(dir).entryList({".*"}, QDir::Files | QDir::Hidden | QDir::System);
        if (QFileInfo::exists(dir + "UpdApp.journal"))
            found << "UpdApp.journal";
        return found;
    }
    // Every entry of the client's folder but the updater's log, with what it holds.
    QMap<QString, QString> folderState() const
    {
        const QString dir = fx.programDir();
        QMap<QString, QString> state;
        for (const QString& name :
             QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            if (name != "UpdApp.log")
                state.insert(name, readText(dir + name));
        return state;
    }

private slots:
    void init() { fx.setUp(); }
    void cleanup()
    {
        UpdateJournal::setStepHook({});
        fx.tearDown();
    }

    // An update journal that cannot be read now (no descriptor or memory left, an I/O error; injected as
    // it is opened or as it is read) is kept with everything the update left, at whatever step the update
    // was cut: the updater's run stops saying why, a start changes nothing, and the next run that can read
    // it brings the folder to one version whole.
    void unreadableJournalKeepsWhatTheUpdateLeft_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::newRow("an update") << "";
        QTest::newRow("an update being put back") << "place Marvolan";
    }
    void unreadableJournalKeepsWhatTheUpdateLeft()
    {
        QFETCH(QString, failing);
        const QString dir = fx.programDir();
        prepareUpdate();
        const QString failAt = QString::number(stepNumber(runUpdater({"--fail-at", "0"}).steps, failing));
        prepareUpdate();
        const Run listed = runUpdater({"--fail-at", failAt});
        const int journal = stepNumber(listed.steps, "journal");
        QVERIFY(journal > 0);
        QStringList tried;
        for (int n = journal + 1; n <= listed.steps.size(); ++n) {
            prepareUpdate();
            const Run killed = runUpdater({"--fail-at", failAt, "--kill-at", QString::number(n)});
            QCOMPARE(killed.code, 128);
            const QString at = killed.steps.last();
            QVERIFY2(QFileInfo::exists(dir + "UpdApp.journal"), qPrintable(at));
            tried << at.section(' ', 0, 0);
            QVERIFY(QFile::remove(dir + "Marvolan.dat"));
            QFile::remove(dir + "UpdApp.log");
            const QMap<QString, QString> left = folderState();
            // Where it cannot be read, by turns: opened, or read once open.
            const QString unread = n % 2 ? "open journal" : "read journal";
            const QString other = n % 2 ? "read journal" : "open journal";

            // The updater: its recovering run opens, then reads the journal before anything else.
            const Run stopped = runUpdater({"--fail-at", unread == "open journal" ? "1" : "2"});
            QCOMPARE(stopped.code, 1);
            QCOMPARE(stopped.steps.value(unread == "open journal" ? 0 : 1), unread);
            QVERIFY2(folderState() == left, qPrintable(at + ": " + folderState().keys().join(", ")));
            const QString log = readText(dir + "UpdApp.log");
            QVERIFY2(
                log.contains("The update journal UpdApp.journal cannot be read now (Input/output error): "
                             "it is kept"),
                qPrintable(at + ":\n" + log));
            QVERIFY2(log.contains("nothing was replaced"), qPrintable(at + ":\n" + log));

            // What a start does, the journal unreadable the other way.
            UpdateJournal::setStepHook([other](const QString& step) { return step != other; });
            UpdateJournal::recoverFolder(dir, "Marvolan");
            UpdateJournal::setStepHook({});
            QVERIFY2(folderState() == left, qPrintable(at + ": " + folderState().keys().join(", ")));

            // Readable again: one version whole, by the updater or by a start, and nothing beside it.
            if (n % 2)
                QCOMPARE(runUpdater().code, 2);
            else
                UpdateJournal::recoverFolder(dir, "Marvolan");
            const QString held = versionHeld();
            QVERIFY2(held == "old" || held == "new", qPrintable(at + ": " + held));
            if (!failing.isEmpty() && n > stepNumber(listed.steps, "undo"))
                QVERIFY2(held == "old", qPrintable(at));
            QVERIFY2(leftovers().isEmpty(), qPrintable(at + ": " + leftovers().join(", ")));
        }
        const QStringList phases = failing.isEmpty() ? QStringList{"aside", "place", "drop", "end"}
                                                     : QStringList{"undo", "restore", "remove", "end"};
        for (const QString& phase : phases)
            QVERIFY2(tried.contains(phase), qPrintable(phase + " not among " + tried.join(", ")));
    }

    // An update being put back finds a file changed or removed by something else meanwhile: that file's
    // old one stays under its second name, named in the log, and the same run does not remove it.
    void undoKeepsTheOldFileOfAChangedOne_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::newRow("replaced by another file") << false;
        QTest::newRow("removed") << true;
    }
    void undoKeepsTheOldFileOfAChangedOne()
    {
        QFETCH(bool, removed);
        const QString dir = fx.programDir();
        prepareUpdate();
        const QString failAt =
            QString::number(stepNumber(runUpdater({"--fail-at", "0"}).steps, "place Marvolan"));
        prepareUpdate();
        const int restore = stepNumber(runUpdater({"--fail-at", failAt}).steps, "restore libone.so");
        QVERIFY(restore > 0);
        prepareUpdate();
        QCOMPARE(runUpdater({"--fail-at", failAt, "--kill-at", QString::number(restore)}).code, 128);
        // Another file is made while the placed one still holds its inode, so it never takes that one's.
        if (removed) {
            QVERIFY(QFile::remove(dir + "libone.so"));
        } else {
            writeFile(dir + "libone.so.own", "the administrator's own");
            QCOMPARE(::rename(QFile::encodeName(dir + "libone.so.own").constData(),
                              QFile::encodeName(dir + "libone.so").constData()),
                     0);
        }
        UpdateJournal::recoverFolder(dir, "Marvolan");
        const QStringList kept = QDir(dir).entryList({".libone.so.updapp-old-*"}, QDir::Files | QDir::Hidden);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(readText(dir + kept.first()), QString("old libone.so"));
        const QString log = readText(dir + "UpdApp.log");
        QVERIFY2(log.contains("The old file is kept: " + dir + "libone.so as " + kept.first()),
                 qPrintable(log));
        QVERIFY2(!log.contains("Every file was put back"), qPrintable(log));
        QVERIFY(!QFileInfo::exists(dir + "UpdApp.journal"));
        QCOMPARE(versionHeld().section(',', 0, 0), QString("Marvolan: old Marvolan"));
    }

    // A journal naming a file outside the folder or below it is no journal of an update: refused and set
    // aside, and nothing outside the folder or below it is renamed or removed.
    void journalNamingOtherFoldersIsRefused_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("entry");
        QTest::newRow("new file outside") << "replacing"
                                          << "made"
                                          << "outside";
        QTest::newRow("new file below") << "replacing"
                                        << "made"
                                        << "below";
        QTest::newRow("target outside") << "replacing"
                                        << "name"
                                        << "outside";
        QTest::newRow("target below") << "replacing"
                                      << "name"
                                      << "below";
        QTest::newRow("old file outside") << "undoing"
                                          << "aside"
                                          << "outside";
        QTest::newRow("old file below") << "undoing"
                                        << "aside"
                                        << "below";
    }
    void journalNamingOtherFoldersIsRefused()
    {
        QFETCH(QString, state);
        QFETCH(QString, field);
        QFETCH(QString, entry);
        const QString dir = fx.programDir();
        const QString outsideName = "../" + QDir(dir).dirName() + "-outside";
        const QString outside = QDir::cleanPath(dir + outsideName);
        writeFile(outside, "outside");
        const auto removeOutside = qScopeGuard([outside] { QFile::remove(outside); });
        writeFile(dir + "a/b", "below");
        writeFile(dir + "libone.so", "in place");
        writeFile(dir + ".libone.so.part-abcdef", "new");
        const QString other = entry == "outside" ? outsideName : QString("a/b");
        const int dirFd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(dirFd >= 0);
        const QString otherId = UpdateJournal::idOf(dirFd, other);
        const QString placedId = UpdateJournal::idOf(dirFd, "libone.so");
        const QString madeId = UpdateJournal::idOf(dirFd, ".libone.so.part-abcdef");
        ::close(dirFd);
        QVERIFY(!otherId.isEmpty());
        QJsonObject file{{"name", "libone.so"},
                         {"made", ".libone.so.part-abcdef"},
                         {"aside", ""},
                         {"old", ""},
                         {"new", madeId},
                         {"source", net() + "libone.so"},
                         {"target", dir + "libone.so"}};
        if (field == "made") {
            file["made"] = other; // would be renamed into the folder
            file["new"] = otherId;
        } else if (field == "name") {
            file["name"] = other; // would be replaced by the new file
        } else {
            file["aside"] = other; // would be renamed over the placed file
            file["old"] = otherId;
            file["new"] = placedId;
        }
        writeFile(dir + "UpdApp.journal",
                  QJsonDocument(QJsonObject{{"state", state}, {"files", QJsonArray{file}}})
                      .toJson(QJsonDocument::Compact));
        UpdateJournal::recoverFolder(dir, "Marvolan");
        QCOMPARE(readText(outside), QString("outside"));
        QCOMPARE(readText(dir + "a/b"), QString("below"));
        QCOMPARE(readText(dir + "libone.so"), QString("in place"));
        const QString log = readText(dir + "UpdApp.log");
        QVERIFY2(log.contains("is not used (it names a file outside the folder: "), qPrintable(log));
        QVERIFY(!QFileInfo::exists(dir + "UpdApp.journal"));
        QCOMPARE(QDir(dir).entryList({"UpdApp.journal.not-used-*"}, QDir::Files).size(), 1);
    }
};

MARVOLAN_TEST_MAIN(TestUpdateJournal)
#include "test_update_journal.moc"
