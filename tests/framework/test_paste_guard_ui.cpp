// Text put into a box cut at its length by any route is refused with a notice when it does not fit, and
// goes in whole when it does.

#include "common/CommonRoutines.h"
#include "framework/ui/PasteGuard.h"
#include "support/FakeServices.h"
#include "support/TestFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QtTest>

// Each data row builds its own box, so no text or notice from one route carries into the next; the
// fixture's fakes record any notice shown.
class TestPasteGuardUi : public QObject
{
    Q_OBJECT
    TestFixture fx;

private slots:
    void init()
    {
        fx.setUp();
        // The refused rows check that the notice carries this title, which is set here before each
        // row.
        gstrMsgTitle = "Update Employee Screen";
    }
    void cleanup() { fx.tearDown(); }

    void everyRouteIsChecked_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("said"); // "" when it goes in
        // With room for 8 left in the box, a 9-character text is refused; %1 and %2 take the
        // route's verb, so a drop reads "drop"/"dropped" while both paste routes read
        // "paste"/"pasted".
        const QString tooLong =
            "The text to %1 is 9 characters long; this field has room for 8.\nNothing was %2.";
        QTest::newRow("Ctrl+V, fits") << "ctrl+v" << 8 << "";
        QTest::newRow("Ctrl+V, too long") << "ctrl+v" << 9 << tooLong.arg("paste", "pasted");
        QTest::newRow("drop, fits") << "drop" << 8 << "";
        QTest::newRow("drop, too long") << "drop" << 9 << tooLong.arg("drop", "dropped");
        QTest::newRow("middle click, fits") << "middle" << 8 << "";
        QTest::newRow("middle click, too long") << "middle" << 9 << tooLong.arg("paste", "pasted");
    }
    void everyRouteIsChecked()
    {
        QFETCH(QString, route);
        QFETCH(int, length);
        QFETCH(QString, said);
        QLineEdit box;
        // A limit of 10 with "ab" already typed leaves 8 free: 8 x's make 10 characters and go in,
        // 9 would make 11 and are refused.
        box.setMaxLength(10);
        // The guard is attached before the box is shown and before any text arrives, so all three
        // routes pass through it.
        PasteGuard::watch(&box);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.setText("ab");
        // The caret is put after "ab" so accepted text lands at the end, as the "ab" + text
        // comparison expects.
        box.setCursorPosition(2);
        const QString text(length, 'x');
        if (route == "ctrl+v") {
            QGuiApplication::clipboard()->setText(text);
            QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
        } else if (route == "drop") {
            QMimeData dragged;
            dragged.setText(text);
            const QPointF at(box.width() - 2, box.height() / 2);
            // As a drag from another program arrives: it enters the box, then is dropped there.
            QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&box, &enter);
            // Unless the enter is accepted, the drop that follows would test nothing.
            QVERIFY(enter.isAccepted());
            QDropEvent drop(at, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&box, &drop);
        } else {
            // Only a window system with a selection clipboard (X11) pastes on a middle click.
            if (!QGuiApplication::clipboard()->supportsSelection())
                QSKIP("no selection clipboard here: run under X11 (the test's xvfb-run entry)");
            // The text goes only to the selection clipboard, the one a middle click pastes from.
            QGuiApplication::clipboard()->setText(text, QClipboard::Selection);
            QTest::mouseClick(&box, Qt::MiddleButton, Qt::NoModifier,
                              QPoint(box.width() - 2, box.height() / 2));
        }
        const auto& shown = fx.fakes.messages->shown;
        if (said.isEmpty()) {
            QCOMPARE(box.text(), "ab" + text);
            QVERIFY2(shown.isEmpty(), qPrintable(shown.value(0).text));
        } else {
            // A refused text leaves the box as it was: no part of it goes in.
            QCOMPARE(box.text(), QString("ab"));
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown[0].text, said);
            QCOMPARE(shown[0].title, QString("Update Employee Screen"));
        }
    }
};

MARVOLAN_TEST_GUI_MAIN(TestPasteGuardUi)
#include "test_paste_guard_ui.moc"
