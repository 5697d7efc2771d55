// The program's real message boxes, offscreen: buttons, default and Escape answers, and the pointer.

#include "common/Services.h"
#include "platform/ui/WidgetServices.h"
#include "support/TestFixture.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

class TestMessageBoxesUi : public QObject
{
    Q_OBJECT
    TestFixture fx;

    struct Seen
    {
        QString text;
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttonCount = 0;
        Qt::CursorShape pointer = Qt::BlankCursor;
        Qt::TextFormat format = Qt::AutoText;
        QPixmap shot;
        int width = 0;
        QFont font;
    };

    // Answers the next box with a key once it is shown, noting what it showed.
    void answerNextBoxWith(Qt::Key key, Seen* seen)
    {
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [poll, key, seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            poll->stop();
            poll->deleteLater();
            seen->text = box->text();
            seen->title = box->windowTitle();
            seen->icon = box->icon();
            seen->buttonCount = int(box->buttons().size());
            seen->format = box->textFormat();
            seen->shot = box->grab();
            seen->width = box->width();
            seen->font = box->font();
            if (const QCursor* c = QGuiApplication::overrideCursor())
                seen->pointer = c->shape();
            QTest::keyClick(box, key);
        });
        poll->start(10);
    }

private slots:
    void init()
    {
        fx.setUp();
        installWidgetServices();
    }
    void cleanup() { fx.tearDown(); }

    // Texts from files and the network (an update site's instructions) show as they are: markup in them
    // is not read.
    void markupShowsAsText()
    {
        Seen seen;
        answerNextBoxWith(Qt::Key_Return, &seen);
        const QString text = "Step 1: <b>download</b> & unpack.\nWe suggest using the following download "
                             "directory: /home/pat/marvolan/Updates/\n";
        QCOMPARE(msgService().msgBox(text, Mb::OKOnly | Mb::Information, "Marvolan - Checking for Updates"),
                 int(Mb::OK));
        QCOMPARE(seen.format, Qt::PlainText);
        QCOMPARE(seen.text, text);
        QVERIFY(seen.shot.save(fx.path("instructions.png")));
    }

    // A short text under a long title: the box is wide enough for the whole title (bold, as title bars
    // draw it) beside the bar's icon and buttons, so no window manager shortens it.
    void aBoxIsWideEnoughForItsTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("record window") << "Update Request Type Screen";
        QTest::newRow("long") << "Marvolan - Status Code Maintenance Screen - Checking for Updates";
    }
    void aBoxIsWideEnoughForItsTitle()
    {
        QFETCH(QString, title);
        Seen seen;
        answerNextBoxWith(Qt::Key_Return, &seen);
        QCOMPARE(msgService().msgBox("Saved.", Mb::OKOnly | Mb::Information, title), int(Mb::OK));
        QCOMPARE(seen.title, title);
        QFont bar = seen.font;
        bar.setBold(true);
        QVERIFY2(seen.width >= QFontMetrics(bar).horizontalAdvance(title) + 100,
                 qPrintable(QString::number(seen.width)));
    }

    void keysAnswerByTheBoxsButtons_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("buttonCount");
        QTest::addColumn<int>("icon");
        const int report = Mb::OKCancel | Mb::Critical | Mb::DefaultButton2;
        QTest::newRow("error report, Enter takes Cancel")
            << report << int(Qt::Key_Return) << int(Mb::Cancel) << 2 << int(QMessageBox::Critical);
        QTest::newRow("error report, Escape")
            << report << int(Qt::Key_Escape) << int(Mb::Cancel) << 2 << int(QMessageBox::Critical);
        QTest::newRow("notice, Enter") << (Mb::OKOnly | Mb::Exclamation) << int(Qt::Key_Return) << int(Mb::OK)
                                       << 1 << int(QMessageBox::Warning);
        QTest::newRow("question, Enter takes Yes") << (Mb::YesNo | Mb::Question) << int(Qt::Key_Return)
                                                   << int(Mb::Yes) << 2 << int(QMessageBox::Question);
        QTest::newRow("question, No by default")
            << (Mb::YesNo | Mb::Exclamation | Mb::DefaultButton2) << int(Qt::Key_Return) << int(Mb::No) << 2
            << int(QMessageBox::Warning);
        QTest::newRow("information, no icon asked")
            << int(Mb::OKOnly) << int(Qt::Key_Return) << int(Mb::OK) << 1 << int(QMessageBox::NoIcon);
    }
    void keysAnswerByTheBoxsButtons()
    {
        QFETCH(int, buttons);
        QFETCH(int, key);
        QFETCH(int, answer);
        QFETCH(int, buttonCount);
        QFETCH(int, icon);
        Seen seen;
        answerNextBoxWith(Qt::Key(key), &seen);
        QCOMPARE(msgService().msgBox("Line one\nLine two", buttons, "Login Screen"), answer);
        QCOMPARE(seen.text, QString("Line one\nLine two"));
        QCOMPARE(seen.title, QString("Login Screen"));
        QCOMPARE(seen.buttonCount, buttonCount);
        QCOMPARE(int(seen.icon), icon);
    }

    // Line breaks written as CR or CR LF show as line breaks, not as blanks.
    void everyLineBreakFormShowsAsALineBreak_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("CR") << "No Incident Number was entered \rDo you wish to Retry?";
        QTest::newRow("CR LF") << "No Incident Number was entered \r\nDo you wish to Retry?";
        QTest::newRow("LF") << "No Incident Number was entered \nDo you wish to Retry?";
    }
    void everyLineBreakFormShowsAsALineBreak()
    {
        QFETCH(QString, text);
        Seen seen;
        answerNextBoxWith(Qt::Key_Return, &seen);
        msgService().msgBox(text, Mb::RetryCancel, "Incidents");
        QCOMPARE(seen.text, QString("No Incident Number was entered \nDo you wish to Retry?"));
    }

    // A box shown while the program is busy shows the normal pointer; the busy one comes back after it.
    void aBoxShowsTheNormalPointerWhileTheProgramIsBusy()
    {
        services().feedback->setBusy(true);
        Seen seen;
        answerNextBoxWith(Qt::Key_Return, &seen);
        msgService().msgBox("A Login Name is required", Mb::OKOnly, "Login Screen");
        QCOMPARE(seen.pointer, Qt::ArrowCursor);
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        services().feedback->setBusy(false);
        QVERIFY(!QGuiApplication::overrideCursor());
    }
};

MARVOLAN_TEST_GUI_MAIN(TestMessageBoxesUi)
#include "test_message_boxes_ui.moc"
