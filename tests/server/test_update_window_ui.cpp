// The update check with the program's own windows, offscreen: its message boxes and its download window
// against an update site on loopback that never ends an answer.

#include "UpdateFixture.h"
#include "common/AppGlobals.h"
#include "platform/ui/WidgetServices.h"
#include "server/InternetTransfer.h"
#include "server/modUpdates.h"
#include "server/ui/TransferProgress.h"
#include "support/TestHttpServer.h"
#include "support/TypedInput.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

using namespace UpdateFixture;

class TestUpdateWindowUi : public QObject
{
    Q_OBJECT
    TestFixture fx;
    std::unique_ptr<TestHttpServer> site;
    QElapsedTimer progressSince;
    QElapsedTimer watchSince;

    struct Seen
    {
        QStringList boxes;    // the texts of the message boxes, in order
        QRect boxGeometry;    // the last box's frame
        int scrollRange = -1; // its scrolling text's range, -1 when it has none
        bool progressShown = false;
        qint64 progressShownAtMs = -1; // since the watch began
        bool progressModal = false;
        QString progressText;
        int ticks = 0; // timer ticks that ran while the check ran
    };

    // Watches the windows while the check runs: notes each box and answers it with its default button;
    // cancels the download window once it has been up for cancelAfterMs.
    void watch(Seen* seen, int cancelAfterMs)
    {
        auto* poll = new QTimer(this);
        watchSince.start();
        connect(poll, &QTimer::timeout, this, [this, seen, cancelAfterMs] {
            ++seen->ticks;
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                box && box->isVisible()) {
                seen->boxes << box->text();
                seen->boxGeometry = box->frameGeometry();
                if (auto* view = box->findChild<QPlainTextEdit*>("boxText"))
                    seen->scrollRange = view->verticalScrollBar()->maximum();
                QTest::keyClick(box, Qt::Key_Return);
                return;
            }
            auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            auto* cancel = dialog ? dialog->findChild<QPushButton*>() : nullptr;
            if (dialog && dialog->isVisible() && cancel) {
                if (!seen->progressShown) {
                    progressSince.start();
                    seen->progressShownAtMs = watchSince.elapsed();
                }
                seen->progressShown = true;
                seen->progressModal = dialog->isModal();
                seen->progressText = dialog->labelText();
                if (cancelAfterMs >= 0 && progressSince.elapsed() >= cancelAfterMs)
                    QTest::mouseClick(cancel, Qt::LeftButton);
            }
        });
        poll->start(20);
    }

private slots:
    void init()
    {
        fx.setUp();
        gstrAppTitle = "Marvolan";
        installWidgetServices();
        InstallTransferProgress();
        openDatabases(fx);
        site = std::make_unique<TestHttpServer>();
        gstrWebsite2 = site->baseUrl();
        InternetTransfer::setTimeoutMs(1500);
    }
    void cleanup()
    {
        for (QTimer* t : findChildren<QTimer*>())
            delete t;
        site.reset();
        fx.tearDown();
    }

    // An endless version file ends the check with a message that says what happened, not a frozen window.
    void endlessVersionFileEndsWithAMessage()
    {
        site->setEndless("/MARVOLAN/version.txt", "9.00.0000\t");
        Seen seen;
        watch(&seen, -1);
        mnuUpdateCheck_Click(0);
        QCOMPARE(seen.boxes.size(), 1);
        QVERIFY2(seen.boxes[0].startsWith("The update site's version file is larger than 16 KB"),
                 qPrintable(seen.boxes[0]));
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // A site that trickles an endless answer: the window keeps running, the download window comes up
    // (modal, with Cancel) and stays past the time-out while bytes arrive; Cancel ends the check quietly.
    void slowEndlessAnswerIsCancelled()
    {
        site->setEndless("/MARVOLAN/version.txt", "9", 50, 1);
        Seen seen;
        watch(&seen, 2000);
        QElapsedTimer clock;
        clock.start();
        mnuUpdateCheck_Click(0);
        QVERIFY(clock.elapsed() >= 2000);
        QVERIFY(seen.progressShown);
        QVERIFY2(seen.progressShownAtMs < 1500, qPrintable(QString::number(seen.progressShownAtMs)));
        QVERIFY(seen.progressModal);
        QVERIFY2(seen.progressText.startsWith("Downloading version.txt from the update site..."),
                 qPrintable(seen.progressText));
        QVERIFY(seen.ticks > 50);
        QVERIFY(seen.boxes.isEmpty());
        QVERIFY(readText(fx.path("Marvolan.log")).contains("Update check cancelled by the user"));
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // Keys and a click for another window, queued while the check's download runs and before its window
    // shows, reach none of it half-way through and come whole, in order, once the check is over: whether
    // the download is cancelled in its window, a box follows it, or it ends before its window shows.
    void inputDuringTheDownloadComesAfterTheCheck_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("cancelAfterMs");
        QTest::addColumn<int>("boxes");
        QTest::newRow("cancelled in the download window") << "endless" << 100 << 0;
        QTest::newRow("box after the download window") << "late" << -1 << 1;
        QTest::newRow("box after a quick download") << "quick" << -1 << 1;
    }
    void inputDuringTheDownloadComesAfterTheCheck()
    {
        QFETCH(QString, answer);
        QFETCH(int, cancelAfterMs);
        QFETCH(int, boxes);
        if (answer == "endless")
            site->setEndless("/MARVOLAN/version.txt", "9", 50, 1);
        else // no version file: "no updates", after the download window has shown or before it would
            site->setRoute("/MARVOLAN/version.txt", {404, "gone", answer == "late" ? 900 : 300});

        // Another window of the program, its field in the focus.
        QWidget desk;
        auto* field = new QLineEdit(&desk);
        auto* button = new QPushButton("Go", &desk);
        button->move(0, 40);
        button->setFocusPolicy(Qt::NoFocus); // the keys after the click go on into the field
        QStringList clicks;                  // the field's text at each click
        connect(button, &QPushButton::clicked, [&] { clicks << field->text(); });
        // A shortcut of that window, pressed during the download too, starts nothing inside the check.
        auto* save = new QAction("Save", &desk);
        save->setShortcut(QKeySequence("Ctrl+S"));
        desk.addAction(save);
        bool checking = false;
        int savedDuring = 0;
        connect(save, &QAction::triggered, [&] { savedDuring += checking; });
        desk.show();
        QApplication::setActiveWindow(&desk);
        QVERIFY(QTest::qWaitForWindowActive(&desk));
        field->setFocus();
        QVERIFY(TypedInput::settle());

        // Typed while the download runs, before its window (after 500 ms) or its answer.
        bool typed = false;
        QTimer::singleShot(100, this, [&] {
            TypedInput::text(&desk, "ab");
            TypedInput::click(button);
            TypedInput::text(&desk, "c");
            QTest::keyClick(desk.windowHandle(), Qt::Key_S, Qt::ControlModifier);
            typed = true;
        });
        // What the window had while the check ran (the field's text and the clicks, once).
        QStringList during;
        QTimer glance;
        connect(&glance, &QTimer::timeout, [&] {
            if (during.isEmpty() && (!field->text().isEmpty() || !clicks.isEmpty()))
                during << field->text() + "/" + clicks.join(",");
        });
        glance.start(10);
        Seen seen;
        watch(&seen, cancelAfterMs);
        checking = true;
        mnuUpdateCheck_Click(0);
        checking = false;
        glance.stop();
        QVERIFY(typed);
        QCOMPARE(savedDuring, 0);
        QCOMPARE(seen.progressShown, answer != "quick");
        QCOMPARE(seen.boxes.size(), boxes);
        QVERIFY2(during.isEmpty(), qPrintable(during.join(" ")));

        QVERIFY(TypedInput::settle());
        QCOMPARE(field->text(), QString("abc"));
        QCOMPARE(clicks, QStringList{"ab"});
    }

    // Long instructions show in a box that fits the screen, their text scrolling inside it.
    void longInstructionsFitTheScreen()
    {
        site->setFile("/MARVOLAN/version.txt", "9.00.0000\tget/full.zip\thow.txt");
        QByteArray how;
        for (int i = 1; i <= 150; ++i)
            how += "Step " + QByteArray::number(i) + ": unpack the archive over the program folder.\n";
        site->setFile("/MARVOLAN/how.txt", how);
        Seen seen;
        watch(&seen, -1);
        mnuUpdateCheck_Click(0);
        QCOMPARE(seen.boxes.size(), 2); // the offer, answered Yes by default, then the instructions
        QVERIFY(seen.boxes[1].startsWith("Step 1: unpack"));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(screen.contains(QRect(screen.topLeft(), seen.boxGeometry.size())),
                 qPrintable(QString("%1x%2").arg(seen.boxGeometry.width()).arg(seen.boxGeometry.height())));
        QVERIFY(seen.scrollRange > 0);
    }
};

MARVOLAN_TEST_GUI_MAIN(TestUpdateWindowUi)
#include "test_update_window_ui.moc"
