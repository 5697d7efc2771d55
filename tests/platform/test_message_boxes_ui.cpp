// The program's real message boxes, offscreen: buttons, default and Escape answers, and the pointer.

#include "common/Services.h"
#include "platform/ui/WidgetServices.h"
#include "support/TestFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

// Drives the program's message service against real QMessageBox windows shown offscreen and checks
// what a user would get from each one. The service calls block in a modal loop, so every test
// first starts a 10 ms polling timer and only then calls the service. The timer's lambda waits
// until a visible QMessageBox is the active modal widget, then stops and deletes itself. It
// records what it sees into a Seen or a Look and answers the box by key, click or reject, which
// lets the blocked call return. init sets up the fixture and then installs the widget services
// before each test; cleanup tears the fixture down.
class TestMessageBoxesUi : public QObject
{
    Q_OBJECT
    TestFixture fx;

    // Snapshot of one shown box, filled in by the timer in answerNextBoxWith. The defaults
    // (NoIcon, BlankCursor, AutoText, zero width) remain only if no box was seen. pointer keeps
    // BlankCursor when no override cursor was set while the box showed.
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
        // Parented to the test object, so the timer is destroyed with it even if no box ever
        // appears; the 10 ms interval keeps polling while the service's modal loop runs.
        auto* poll = new QTimer(this);
        // seen is captured as a raw pointer. The caller's Seen stays alive because the caller
        // blocks in msgBox until the key below answers the box.
        connect(poll, &QTimer::timeout, this, [poll, key, seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Ticks that come before the box exists or is shown just return and poll again; a
            // modal widget that is not a QMessageBox is skipped the same way.
            if (!box || !box->isVisible())
                return;
            // Stopped before the key is sent, so this timer answers exactly one box. deleteLater
            // defers the deletion because the lambda is still running inside this timer's own
            // timeout.
            poll->stop();
            poll->deleteLater();
            seen->text = box->text();
            seen->title = box->windowTitle();
            seen->icon = box->icon();
            seen->buttonCount = int(box->buttons().size());
            seen->format = box->textFormat();
            // Grabbed before the key click, because the click closes the box.
            seen->shot = box->grab();
            seen->width = box->width();
            seen->font = box->font();
            // Only an override cursor counts here; with none set, pointer keeps its BlankCursor
            // default.
            if (const QCursor* c = QGuiApplication::overrideCursor())
                seen->pointer = c->shape();
            // The key goes to the box itself, so QMessageBox's own handling picks the answer:
            // Return its default button, Escape its escape button.
            QTest::keyClick(box, key);
        });
        poll->start(10);
    }

    // What a user sees of a shown box: its frame on the screen, the text's area and the buttons inside the
    // box, not over one another, and the whole text in that area unless it scrolls there.
    struct Look
    {
        // One readable sentence per problem found; an empty list means the box passed every check.
        QStringList faults;
        // Set only for the plain-text view, when it has a vertical scroll range; a label never
        // sets it.
        bool scrolls = false;
        int shownLines = 0; // lines the text's area shows at once
        QPixmap shot;
        // Filled only when MARVOLAN_TEST_SHOTS is set; otherwise it stays a null pixmap.
        QPixmap screenShot;
    };
    // Geometry of w in box coordinates, found by mapping w's top-left corner through its parents.
    // This lets it be compared with box->rect() and with the rectangles of other children.
    static QRect inBox(const QWidget* box, const QWidget* w)
    {
        return QRect(w->mapTo(box, QPoint(0, 0)), w->size());
    }
    // Checks the shown box against the expected text and buttonCount and collects every fault
    // instead of stopping at the first, so one failure message lists them all. The text must sit
    // in exactly one of two widgets: Qt's own message label, or a QPlainTextEdit named boxText.
    static Look lookAt(QMessageBox* box, const QString& text, int buttonCount)
    {
        Look look;
        // Under a desktop (QT_QPA_PLATFORM=xcb), the screen as a user sees it, window manager's frame and
        // all.
        if (qEnvironmentVariableIsSet("MARVOLAN_TEST_SHOTS")) {
            QTest::qWait(300); // the window manager frames and draws it
            look.screenShot = box->screen()->grabWindow(0);
        }
        auto fault = [&look](const QString& f) { look.faults << f; };
        // availableGeometry leaves out panels, and frameGeometry includes the window manager's
        // frame, so a box reaching under a panel also counts as leaving the screen.
        const QRect screen = box->screen()->availableGeometry();
        // rect() is in the box's own coordinates, the same system that inBox returns.
        const QRect inside = box->rect();
        if (!screen.contains(box->frameGeometry()))
            fault(QString("the box (%1x%2 at %3,%4) leaves the screen")
                      .arg(box->frameGeometry().width())
                      .arg(box->frameGeometry().height())
                      .arg(box->frameGeometry().x())
                      .arg(box->frameGeometry().y()));
        auto* label = box->findChild<QLabel*>("qt_msgbox_label");
        auto* view = box->findChild<QPlainTextEdit*>("boxText");
        // isVisibleTo(box) asks whether the child shows when the box does, so a hidden view or
        // label counts as not shown.
        const bool viewShown = view && view->isVisibleTo(box);
        const bool labelShown = label && label->isVisibleTo(box);
        QRect textArea;
        // Both shown, or neither shown, is a fault. textArea then stays empty, so the containment
        // check below is skipped and the overlap checks, which intersect with an empty rect,
        // report nothing.
        if (viewShown == labelShown) {
            fault(viewShown ? "the text shows twice" : "no text shows");
        } else if (labelShown) {
            textArea = inBox(box, label);
            if (label->text() != text)
                fault("the label holds another text");
            // With word wrap, the height needed at the current width must fit the label's height.
            // Without word wrap, the label must be at least its size hint in both directions.
            // Example: a wrapped label 400 wide that needs 120 px at that width but is only 100
            // high cuts its text.
            const bool whole = label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                                 : label->width() >= label->sizeHint().width() &&
                                                       label->height() >= label->sizeHint().height();
            if (!whole)
                fault(QString("the label (%1x%2) cuts its text").arg(label->width()).arg(label->height()));
            // Integer division: a 100 px label with 18 px line spacing shows 5 lines.
            look.shownLines = label->height() / label->fontMetrics().lineSpacing();
        } else {
            textArea = inBox(box, view);
            if (view->toPlainText() != text)
                fault("the view holds another text");
            // Any vertical scroll range means the text is taller than the view; whether that is
            // allowed is decided by the caller's mayScroll.
            look.scrolls = view->verticalScrollBar()->maximum() > 0;
            // A horizontal range is always a fault: long lines must wrap inside the view.
            if (view->horizontalScrollBar()->maximum() > 0)
                fault("the text's lines are cut on the right");
            // Counted from the viewport, which leaves out the view's frame and scroll bars.
            look.shownLines = view->viewport()->height() / view->fontMetrics().lineSpacing();
        }
        if (!textArea.isEmpty() && !inside.contains(textArea))
            fault(QString("the text's area %1x%2 at %3,%4 is not inside the box's %5x%6")
                      .arg(textArea.width())
                      .arg(textArea.height())
                      .arg(textArea.x())
                      .arg(textArea.y())
                      .arg(inside.width())
                      .arg(inside.height()));
        // The icon label is found by Qt's internal object name; a missing or hidden icon skips
        // this check.
        if (auto* icon = box->findChild<QLabel*>("qt_msgboxex_icon_label");
            icon && icon->isVisibleTo(box) && inBox(box, icon).intersects(textArea))
            fault("the icon covers the text");
        const auto buttons = box->buttons();
        // buttons() lists every button the box holds, so the expected count must include any extra
        // action or Help button.
        if (buttons.size() != buttonCount)
            fault(QString("%1 buttons").arg(buttons.size()));
        for (const QAbstractButton* b : buttons) {
            const QRect r = inBox(box, b);
            // Each button must be shown and lie wholly inside the box, and must not overlap the
            // text's area.
            if (!b->isVisibleTo(box) || !inside.contains(r))
                fault(QString("the %1 button is not inside the box").arg(b->text()));
            if (r.intersects(textArea))
                fault(QString("the %1 button covers the text").arg(b->text()));
        }
        // Grabbed last, after the optional screen wait, so the pixmap shows the box as it was
        // checked.
        look.shot = box->grab();
        return look;
    }

    static QString repeated(const QString& line, int count)
    {
        QStringList lines;
        for (int i = 1; i <= count; ++i)
            lines << line.arg(i);
        return lines.join('\n');
    }

private slots:
    // Runs before every test function and every data row: the fixture first, then the widget
    // services.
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
        // Armed before msgBox, which blocks until the timer presses Return.
        answerNextBoxWith(Qt::Key_Return, &seen);
        const QString text = "Step 1: <b>download</b> & unpack.\nWe suggest using the following download "
                             "directory: /home/pat/marvolan/Updates/\n";
        // The answer is compared with int(Mb::OK), so the service returns Mb codes, not
        // QMessageBox ones.
        QCOMPARE(msgService().msgBox(text, Mb::OKOnly | Mb::Information, "Marvolan - Checking for Updates"),
                 int(Mb::OK));
        // PlainText rather than AutoText keeps the <b> and & literal; the text, trailing LF
        // included, must come back unchanged.
        QCOMPARE(seen.format, Qt::PlainText);
        QCOMPARE(seen.text, text);
        // Saved into the fixture's directory as a picture to look at; the save itself must
        // succeed.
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
        // The title is measured in the box's font made bold and must fit with 100 px to spare.
        // Example: a title 420 px wide in bold needs a box at least 520 wide; the failure message
        // prints the actual width.
        QFont bar = seen.font;
        bar.setBold(true);
        QVERIFY2(seen.width >= QFontMetrics(bar).horizontalAdvance(title) + 100,
                 qPrintable(QString::number(seen.width)));
    }

    // Each row gives the Mb flags passed, the key pressed, the Mb answer expected, and the
    // expected button count and QMessageBox icon, all as int columns.
    void keysAnswerByTheBoxsButtons_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("buttonCount");
        QTest::addColumn<int>("icon");
        // DefaultButton2 makes Cancel, the second button of OK/Cancel, the default, so Return and
        // Escape both answer Cancel.
        const int report = Mb::OKCancel | Mb::Critical | Mb::DefaultButton2;
        QTest::newRow("error report, Enter takes Cancel")
            << report << int(Qt::Key_Return) << int(Mb::Cancel) << 2 << int(QMessageBox::Critical);
        QTest::newRow("error report, Escape")
            << report << int(Qt::Key_Escape) << int(Mb::Cancel) << 2 << int(QMessageBox::Critical);
        // Mb::Exclamation must show as QMessageBox::Warning.
        QTest::newRow("notice, Enter") << (Mb::OKOnly | Mb::Exclamation) << int(Qt::Key_Return) << int(Mb::OK)
                                       << 1 << int(QMessageBox::Warning);
        QTest::newRow("question, Enter takes Yes") << (Mb::YesNo | Mb::Question) << int(Qt::Key_Return)
                                                   << int(Mb::Yes) << 2 << int(QMessageBox::Question);
        // Adding DefaultButton2 to YesNo moves Return's answer from Yes to No.
        QTest::newRow("question, No by default")
            << (Mb::YesNo | Mb::Exclamation | Mb::DefaultButton2) << int(Qt::Key_Return) << int(Mb::No) << 2
            << int(QMessageBox::Warning);
        // Cast to int so the streamed value matches the int column; with no icon flag the box must
        // show NoIcon.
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
        // Qt::Key(key) turns the int column back into the key enum.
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
        // The answer is not checked here; only the text the box showed matters.
        msgService().msgBox(text, Mb::RetryCancel, "Incidents");
        // Every row must arrive in the LF form: a lone CR and a CR LF each become one LF, and the
        // blank before the break stays.
        QCOMPARE(seen.text, QString("No Incident Number was entered \nDo you wish to Retry?"));
    }

    // Every box, whatever its text, icon and buttons, shows its whole text and every button inside the box on
    // the screen; only a text taller than the screen can hold scrolls, in a view showing many lines.
    void aBoxShowsItsWholeTextAndButtons_data()
    {
        // mayScroll is true only for the two 100-line rows; every other row must fit whole on the
        // screen without scrolling.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("buttonCount");
        QTest::addColumn<bool>("mayScroll");
        const QString saveFailed =
            "The record could not be saved because another user changed it while you were editing. The "
            "fields both of you changed are Description (yours: Printer on the third floor jams on every "
            "second page since the toner was replaced; theirs: Printer jams, toner replaced, waiting for "
            "the vendor) and Status. Saving again replaces what the other user stored.";
        // A run of 60 x characters followed by one path segment repeated eight times, with no
        // blank to break at; it must still show without a horizontal scroll range.
        const QString unbroken = "Database not currently available: " + QString(60, 'x') + "/" +
                                 QString("srv/shares/support/marvolan/data/").repeated(8) + "incidents.mdb";
        const QString report =
            "Unexpected Error in rtnDeleteRecord\nError: 3197 The Microsoft Jet database "
            "engine stopped the process because you and another user are attempting to "
            "change the same data at the same time.\n\nDo you wish to continue running the "
            "program? Pressing Cancel ends it and the changes not saved are lost.";
        const QString range = "The Employee Number must be between 1 and 2147483647. The number entered, "
                              "99999999999, is outside the range the database can store; enter a smaller "
                              "number or leave the field empty for the next free number.";
        QTest::newRow("short, no icon") << "Saved." << int(Mb::OKOnly) << 1 << false;
        QTest::newRow("short, information") << "Saved." << (Mb::OKOnly | Mb::Information) << 1 << false;
        QTest::newRow("long line, critical") << saveFailed << (Mb::OKOnly | Mb::Critical) << 1 << false;
        QTest::newRow("long line, Retry/Cancel")
            << saveFailed << (Mb::RetryCancel | Mb::Exclamation) << 2 << false;
        QTest::newRow("long line, no icon") << range << int(Mb::OKOnly) << 1 << false;
        QTest::newRow("unbroken line") << unbroken << (Mb::OKOnly | Mb::Critical) << 1 << false;
        // Runs wider than any screen, with nowhere to break them between words.
        QTest::newRow("run wider than the screen") << "No information found for '" + QString(300, 'Z') + "'"
                                                   << (Mb::OKOnly | Mb::Information) << 1 << false;
        QTest::newRow("run wider than the screen, Yes/No")
            << "Another user changed this record while you were editing it. Description (theirs: " +
                   QString("Toner0").repeated(60) + ") and Status.\n\nSave your changes over theirs?"
            << (Mb::YesNo | Mb::Exclamation) << 2 << false;
        QTest::newRow("error report, OK/Cancel") << report << (Mb::OKCancel | Mb::Critical) << 2 << false;
        QTest::newRow("question, Yes/No")
            << "This computer is set up as the server installation. Do you wish to run the server's setup "
               "now? Choosing No leaves the program's server files as they are and you can run it later."
            << (Mb::YesNo | Mb::Question) << 2 << false;
        QTest::newRow("three buttons") << range << (Mb::YesNoCancel | Mb::Question) << 3 << false;
        QTest::newRow("abort, retry, ignore")
            << saveFailed << (Mb::AbortRetryIgnore | Mb::Critical) << 3 << false;
        QTest::newRow("12 lines") << repeated("Line %1 of a short list", 12) << (Mb::OKOnly | Mb::Information)
                                  << 1 << false;
        QTest::newRow("12 long lines")
            << repeated("Step %1: unpack the downloaded archive over the program folder, replacing the "
                        "files there, then start the program again from its usual place.",
                        12)
            << (Mb::OKOnly | Mb::Information) << 1 << false;
        QTest::newRow("100 lines") << repeated("Step %1: unpack the archive over the program folder.", 100)
                                   << (Mb::OKOnly | Mb::Information) << 1 << true;
        QTest::newRow("100 long lines, Yes/No")
            << repeated("Step %1: unpack the downloaded archive over the program folder, replacing the "
                        "files there, then start the program again from its usual place.",
                        100)
            << (Mb::YesNo | Mb::Exclamation) << 2 << true;
    }
    void aBoxShowsItsWholeTextAndButtons()
    {
        QFETCH(QString, text);
        QFETCH(int, buttons);
        QFETCH(int, buttonCount);
        QFETCH(bool, mayScroll);
        // The primary screen's available size names each shot. When MARVOLAN_TEST_SCREEN is set,
        // e.g. to 1024x768, the run fails unless the available size matches it.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        if (const QString asked = qEnvironmentVariable("MARVOLAN_TEST_SCREEN"); !asked.isEmpty())
            QCOMPARE(QString("%1x%2").arg(screen.width()).arg(screen.height()), asked);
        Look look;
        // Polls the same way as answerNextBoxWith, but the lambda captures by reference. That
        // holds because msgBox below blocks until reject closes the box, so the locals are still
        // alive while the lambda runs.
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            poll->stop();
            poll->deleteLater();
            look = lookAt(box, text, buttonCount);
            // reject closes the box only after lookAt has measured it; the answer it produces is
            // not checked.
            box->reject();
        });
        poll->start(10);
        msgService().msgBox(text, buttons, "Marvolan - Status Code Maintenance Screen");
        // The file name is built from the screen size and the data tag, with / replaced so a tag
        // such as Retry/Cancel does not name a subdirectory; e.g. "1024x768 long line,
        // Retry-Cancel".
        const QString where = QString("%1x%2 %3")
                                  .arg(screen.width())
                                  .arg(screen.height())
                                  .arg(QTest::currentDataTag())
                                  .replace('/', '-');
        // The save result is not checked: this shot is only for looking at.
        look.shot.save(fx.path(where + ".png"));
        // A non-empty MARVOLAN_TEST_SHOTS names a directory that also receives the box shot and
        // the screen shot taken in lookAt.
        if (const QByteArray keep = qgetenv("MARVOLAN_TEST_SHOTS"); !keep.isEmpty()) {
            look.shot.save(QString::fromLocal8Bit(keep) + "/" + where + ".png");
            look.screenShot.save(QString::fromLocal8Bit(keep) + "/" + where + " screen.png");
        }
        // All of lookAt's faults are reported at once, joined with semicolons.
        QVERIFY2(look.faults.isEmpty(), qPrintable(look.faults.join("; ")));
        // Scrolling fails a row unless mayScroll is set, and even then the view must show at least
        // 15 lines at once.
        if (look.scrolls) {
            QVERIFY2(mayScroll, "a text the screen can hold scrolls");
            QVERIFY2(look.shownLines >= 15, qPrintable(QString("%1 lines shown").arg(look.shownLines)));
        }
    }

    // A box's own action button runs its action and the box asks again: only one of its own buttons
    // answers it.
    void anActionButtonRunsItsActionAndTheBoxStays()
    {
        // ran counts runs of the action and shown counts boxes the timer handled. The guard shown
        // > ran holds the timer idle after the first click until the action has run.
        int ran = 0, shown = 0;
        QStringList labels;
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [&, poll] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || shown > ran)
                return;
            ++shown;
            // The labels are rebuilt on each show, so after the call they hold the second box's
            // buttons with the & accelerator marks removed.
            labels.clear();
            for (QAbstractButton* b : box->buttons())
                labels << b->text().remove('&');
            // The first show clicks the action button by its text; later shows click the button
            // whose text matches the box's own Retry button. return b->click() ends the loop at
            // the first match.
            for (QAbstractButton* b : box->buttons())
                if (b->text() ==
                    (ran == 0 ? QString("Show Rows Stored Since") : box->button(QMessageBox::Retry)->text()))
                    return b->click();
        });
        poll->start(10);
        const int answer = msgService().msgBoxWithAction("Whether it was stored cannot be checked.",
                                                         Mb::RetryCancel | Mb::DefaultButton2, "Departments",
                                                         "Show Rows Stored Since", [&] { ++ran; });
        // The lambda holds references to this function's locals, so the timer is stopped and
        // deleted before they go out of scope.
        poll->stop();
        poll->deleteLater();
        // The action ran once, the box was shown twice, its second showing held exactly three
        // buttons including the action, and Retry was the answer.
        QCOMPARE(ran, 1);
        QCOMPARE(shown, 2);
        QVERIFY2(labels.contains("Show Rows Stored Since") && labels.size() == 3,
                 qPrintable(labels.join('|')));
        QCOMPARE(answer, int(Mb::Retry));
    }

    // After its action (or Help) ran, the box asks again from its default button: Enter, pressed where
    // the focus is, takes the default answer and never runs the action (or opens Help) once more.
    void enterAfterTheActionTakesTheDefault_data()
    {
        QTest::addColumn<bool>("help");
        QTest::newRow("action button") << false;
        QTest::newRow("help button") << true;
    }
    void enterAfterTheActionTakesTheDefault()
    {
        QFETCH(bool, help);
        int ran = 0, shown = 0;
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [&, poll] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || shown > ran)
                return;
            ++shown;
            // For Help, the box's Help button is the one to press; otherwise it is the button
            // labelled with the action's text.
            QAbstractButton* action = help ? box->button(QMessageBox::Help) : nullptr;
            for (QAbstractButton* b : box->buttons())
                if (!help && b->text() == QString("Show Rows Stored Since"))
                    action = b;
            if (shown == 1) // clicked as a user does: the press moves the focus to it
                return QTest::mouseClick(action, Qt::LeftButton);
            if (shown > 2) // Enter ran it again: the box is left with its own button
                return box->button(QMessageBox::Retry)->click();
            // Return goes where a user's key would: the focused widget when it is inside the box,
            // falling back to the box itself.
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus && box->isAncestorOf(focus) ? focus : box, Qt::Key_Return);
        });
        poll->start(10);
        const QString text = "Whether it was stored cannot be checked.";
        const int buttons = Mb::RetryCancel | Mb::DefaultButton2;
        // Both service calls get the same text, buttons and counting callback; they differ only in
        // how the extra button is made.
        const int answer = help ? msgService().msgBoxWithHelp(text, buttons, "Departments", [&] { ++ran; })
                                : msgService().msgBoxWithAction(text, buttons, "Departments",
                                                                "Show Rows Stored Since", [&] { ++ran; });
        poll->stop();
        poll->deleteLater();
        // If Return ran the action again, ran would become 2 and the timer's third pass would
        // click Retry, giving Retry. Expecting ran 1 and Cancel, the DefaultButton2 answer, rules
        // that out.
        QCOMPARE(ran, 1);
        QCOMPARE(answer, int(Mb::Cancel));
    }

    // A box shown while the program is busy shows the normal pointer; the busy one comes back after it.
    void aBoxShowsTheNormalPointerWhileTheProgramIsBusy()
    {
        // Busy is set first so the box appears while the busy override cursor is active.
        services().feedback->setBusy(true);
        Seen seen;
        answerNextBoxWith(Qt::Key_Return, &seen);
        msgService().msgBox("A Login Name is required", Mb::OKOnly, "Login Screen");
        // While the box showed, the top override cursor was the arrow. After it closes, the wait
        // cursor must be back on top, and clearing busy must leave no override cursor at all.
        QCOMPARE(seen.pointer, Qt::ArrowCursor);
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        services().feedback->setBusy(false);
        QVERIFY(!QGuiApplication::overrideCursor());
    }
};

MARVOLAN_TEST_GUI_MAIN(TestMessageBoxesUi)
#include "test_message_boxes_ui.moc"
