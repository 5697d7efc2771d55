// A key held down acts only in the window that had the focus when it went down, and no fresh press is ever
// dropped: key presses, releases and repeats as the window system hands them over, marked as repeats or not,
// with their times, while windows close and the program loses the focus.

#include "mainwindow/KeyRepeatGuard.h"
#include "support/TestFixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QWindow>
#include <map>
#include <memory>

namespace {

// A window that notes each key press it is handed, and closes on one when told to (Escape in a viewer,
// Enter in a file dialog).
class KeyWindow : public QWindow
{
public:
    KeyWindow(QString name, QStringList& log) : m_name(std::move(name)), m_log(log) {}
    bool closeOnPress = false;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        m_log << m_name + QString::number(e->timestamp());
        if (closeOnPress)
            hide();
    }

private:
    QString m_name;
    QStringList& m_log;
};

} // namespace

class TestKeyRepeatGuardUi : public QObject
{
    Q_OBJECT

private slots:
    // A script of events for one key, each "<window><+ press|- release><time>[* marked repeat][! the press
    // closes the window]", or "hide X", "show X", "away" (the focus went to another program). Expected: the
    // presses each window was handed, "<window><time>".
    void sequences_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("handed");
        QTest::newRow("fresh presses in one window") << "A+0 A-80 A+200 A-260"
                                                     << "A0 A200";
        QTest::newRow("marked repeats in the window it went down in")
            << "A+0 A-500* A+500* A-533* A+533* A-600"
            << "A0 A500 A533";
        QTest::newRow("unmarked repeats (release and press at one time) in its window")
            << "A+0 A-500 A+500 A-533 A+533 A-600"
            << "A0 A500 A533";
        QTest::newRow("held Escape closed the viewer: marked repeats miss the menu")
            << "V+0! M-500* M+500* M-533* M+533* M-600"
            << "V0";
        QTest::newRow("held Escape closed the viewer: unmarked repeats miss the menu")
            << "V+0! M-500 M+500 M-533 M+533 M-600"
            << "V0";
        QTest::newRow("Enter closed a dialog, release lost, quick Enter in the next") << "D+0! E+300"
                                                                                      << "D0 E300";
        QTest::newRow("Enter closed a dialog, release and Enter in the next at machine speed")
            << "D+0! E-1 E+1 E-2"
            << "D0 E1";
        QTest::newRow("the same key typed at machine speed") << "A+10 A-10 A+10 A-10 A+11"
                                                             << "A10 A10 A11";
        QTest::newRow("released in another program, pressed again in another window") << "A+0 away B+400"
                                                                                      << "A0 B400";
        QTest::newRow("held into another program: its repeats back here are dropped")
            << "A+0 away A+500* A-533 A+533"
            << "A0";
        QTest::newRow("held while the press opened a window: repeats stay out of it")
            << "A+0 B+500* B-533 B+533 B-566* B+566*"
            << "A0";
        QTest::newRow("release lost, its window still there: a press after a pause is fresh") << "A+0 B+900"
                                                                                              << "A0 B900";
        QTest::newRow("release lost: a press in the rhythm of its repeats is one") << "A+0 A+500* B+533"
                                                                                   << "A0 A500";
        QTest::newRow("held before the window was shown again") << "A+0 hide A show A A+500* A-533 A+533"
                                                                << "A0";
        QTest::newRow("held before the program saw it: repeats dropped, next press fresh")
            << "A-500 A+500 A-533 A+533 A-700 A+900"
            << "A900";
    }
    void sequences()
    {
        QFETCH(QString, script);
        QFETCH(QString, handed);
        QStringList log;
        std::map<QString, std::unique_ptr<KeyWindow>> windows;
        const auto window = [&](const QString& name) {
            auto& w = windows[name];
            if (!w) {
                w = std::make_unique<KeyWindow>(name, log);
                w->resize(200, 100);
                w->show();
            }
            return w.get();
        };
        KeyRepeatGuard guard;
        qApp->installEventFilter(&guard);
        static const QRegularExpression step("^([A-Z])([+-])(\\d+)(\\*?)(!?)$");
        const QStringList steps = script.split(' ');
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const QString& s = steps[i];
            if (s == "away") {
                QApplicationStateChangeEvent away(Qt::ApplicationInactive);
                QCoreApplication::sendEvent(qApp, &away);
            } else if (s == "hide" || s == "show") {
                KeyWindow* w = window(steps[++i]);
                s == "hide" ? w->hide() : w->show();
            } else {
                const QRegularExpressionMatch m = step.match(s);
                QVERIFY2(m.hasMatch(), qPrintable(s));
                KeyWindow* w = window(m.captured(1));
                w->closeOnPress = !m.captured(5).isEmpty();
                QKeyEvent e(m.captured(2) == "+" ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Escape,
                            Qt::NoModifier, QString(), !m.captured(4).isEmpty());
                e.setTimestamp(m.captured(3).toULongLong());
                QCoreApplication::sendEvent(w, &e);
            }
        }
        qApp->removeEventFilter(&guard);
        QCOMPARE(log.join(' '), handed);
    }
};

MARVOLAN_TEST_GUI_MAIN(TestKeyRepeatGuardUi)
#include "test_key_repeat_guard_ui.moc"
