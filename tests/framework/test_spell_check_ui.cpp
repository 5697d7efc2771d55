/*
 * Runs SpellCheck over plain text boxes and line edits with a small test dictionary, scripting the
 * spelling dialog through its onShowWord hook so that no real dialog waits for input. The hook
 * receives each word the dialog would show and chooses change, change all, ignore or cancel. The
 * tests then check the resulting text, the completion message recorded by the fixture's fake
 * message box, and the warning when no dictionary exists.
 */
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "framework/SpellChecker.h"
#include "framework/ui/SpellingDialog.h"
#include "framework/ui/modHelpWidgets.h"
#include "support/TestFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>

class TestSpellCheckUi : public QObject
{
    Q_OBJECT
    TestFixture fx;

private slots:
    void init()
    {
        fx.setUp();
        gstrAppTitle = "Marvolan";
        const QString dic = QFINDTESTDATA("framework/data/spell_fixture.dic");
        // setDictionary is given the path without its four-character ".dic" extension.
        SpellChecker::setDictionary(dic.left(dic.size() - 4));
    }
    void cleanup()
    {
        // The hook is shared by every dialog; resetting it keeps one test's script from running in
        // the next.
        SpellingDialog::onShowWord() = nullptr;
        fx.tearDown();
    }

    void correctsWordsThroughTheDialog()
    {
        QWidget window;
        auto* txt = new QPlainTextEdit(&window);
        txt->setPlainText("Teh printer was closd.\nIt's fixd and closd");
        QStringList seen;
        // The hook runs synchronously inside SpellCheck, so capturing the locals by reference is
        // enough.
        SpellingDialog::onShowWord() = [&](SpellingDialog& d) {
            seen << d.currentWord();
            if (d.currentWord() == "Teh") {
                d.change(); // the first suggestion
            } else if (d.currentWord() == "closd") {
                d.setChangeTo("closed");
                d.changeAll();
            } else {
                d.ignore();
            }
        };
        SpellCheck(txt, 0);
        // Only three words are shown: Change All already replaced the later "closd", and "It's"
        // passes the dictionary.
        QCOMPARE(seen, (QStringList{"Teh", "closd", "fixd"}));
        QCOMPARE(txt->toPlainText(), QString("The printer was closed.\nIt's fixd and closed"));
        QCOMPARE(fx.fakes.messages->shown.last().text, QString("Spell Check is complete"));
        QCOMPARE(fx.fakes.messages->shown.last().title, QString("Marvolan"));
        QCOMPARE(fx.fakes.messages->shown.last().buttons, 0);
        // All the corrections form a single undo step.
        txt->undo(); // one step takes the corrections back
        QCOMPARE(txt->toPlainText(), QString("Teh printer was closd.\nIt's fixd and closd"));
    }

    void cancelKeepsCorrectionsMadeSoFar()
    {
        QLineEdit txt("Teh incident was closd");
        SpellingDialog::onShowWord() = [](SpellingDialog& d) {
            if (d.currentWord() == "Teh")
                d.change();
            else
                d.reject();
        };
        SpellCheck(&txt, 1);
        QCOMPARE(txt.text(), QString("The incident was closd"));
        QVERIFY(fx.fakes.messages->shown.isEmpty()); // quiet
    }

    void correctTextIsLeftAlone()
    {
        QLineEdit txt("the incident was fixed");
        // The cursor is placed mid-text to check that text which needs no change keeps its
        // position and emits no textChanged.
        txt.setCursorPosition(4);
        QSignalSpy changes(&txt, &QLineEdit::textChanged);
        // Any shown word fails the test, since every word here is in the dictionary.
        SpellingDialog::onShowWord() = [](SpellingDialog&) { QFAIL("no word should be shown"); };
        SpellCheck(&txt, 0);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(txt.cursorPosition(), 4);
        QCOMPARE(fx.fakes.messages->shown.last().text, QString("Spell Check is complete"));

        // An empty box is accepted and left empty.
        QLineEdit empty;
        SpellCheck(&empty, 1);
        QCOMPARE(empty.text(), QString());
    }

    void missingDictionaryWarnsAndKeepsTheText()
    {
        // A path with no dictionary behind it.
        SpellChecker::setDictionary(fx.path("none/en_XX"));
        QLineEdit txt("Teh pending edit");
        SpellCheck(&txt, 0);
        QCOMPARE(txt.text(), QString("Teh pending edit"));
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY(fx.fakes.messages->shown[0].text.startsWith("The spell checker is not available"));
        // Exactly one message is shown: the warning, with OK only and the exclamation icon, and no
        // completion message.
        QCOMPARE(fx.fakes.messages->shown[0].buttons, Mb::OKOnly | Mb::Exclamation);
    }
};

MARVOLAN_TEST_GUI_MAIN(TestSpellCheckUi)
#include "test_spell_check_ui.moc"
