#pragma once

// Drives an open record window offscreen as the user does: toolbar keys, scripted answers, the field
// controls, and what the window showed and stored.

#include "data/modDatabase.h"
#include "framework/SetToolBar.h"
#include "framework/ui/RecordWindow.h"
#include "framework/ui/WidgetForm.h"
#include "mainwindow/MainDb.h"
#include "mainwindow/ui/MainMenu.h"
#include "support/RecordWindowDriver.h"
#include "support/TestFixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QtTest>
#include <functional>

class MaintenanceWindowDriver
{
public:
    // The fixture may still be under construction: it is used only once a test runs.
    explicit MaintenanceWindowDriver(TestFixture& fixture) : m_fx(fixture) {}

    QPointer<RecordWindow> w;

    // The columns "window" and "engine", a row for each window on each engine.
    static void addWindowEngineRows(std::initializer_list<const char*> windows)
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("engine");
        for (const char* window : windows) {
            QTest::newRow(QString("%1 sqlite").arg(window).toLatin1()) << window << int(MainDb::SQLite);
            QTest::newRow(QString("%1 mariadb").arg(window).toLatin1()) << window << int(MainDb::MariaDB);
        }
    }
    // The window and the main window unloaded, as between two tests.
    void unloadWindows()
    {
        delete w.data();
        MainMenu::unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The shown window of that name, once it is on screen and active; null when it is not shown.
    RecordWindow* shownWindow(const QString& window)
    {
        w = RecordWindowDriver::shown(window);
        return w;
    }
    WidgetForm form() { return WidgetForm(w); }
    QLineEdit* box(const QString& name) { return w->findChild<QLineEdit*>(name); }
    QCheckBox* check(const QString& name) { return w->findChild<QCheckBox*>(name); }
    static short mode() { return gintRecordMode[0]; }
    static int rows(const QString& table, const QString& where = {}, const QVariantList& binds = {})
    {
        return gcnDatabase->scalar("SELECT COUNT(*) FROM " + table + where, binds).toInt();
    }
    void press(const QString& key) { RecordWindowDriver::press(w, key); }
    void answer(int button) { m_fx.fakes.messages->answers.enqueue(button); }
    int messageCount() const { return int(m_fx.fakes.messages->shown.size()); }
    QString lastMessage() const { return RecordWindowDriver::lastMessage(m_fx.fakes); }
    // Moves the focus from one control to another as the Tab key does.
    static void leave(QWidget* from, QWidget* to)
    {
        from->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        to->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
    }
    // The field controls the rules leave editable now, sorted.
    QStringList editable()
    {
        QStringList out;
        for (QWidget* c : WidgetForm::controlWidgets(w)) {
            const QString name = c->objectName();
            if (auto* e = qobject_cast<QLineEdit*>(c);
                e && name.startsWith("txt") && !e->isReadOnly() && e->isVisible())
                out << name;
            else if ((qobject_cast<QCheckBox*>(c) || qobject_cast<QRadioButton*>(c) ||
                      qobject_cast<QComboBox*>(c)) &&
                     c->isEnabled() && c->isVisible() && !c->property("readOnly").toBool())
                out << name;
        }
        out.sort();
        return out;
    }
    // Saves again and again, filling the control each message puts the focus on (a box with
    // textFor(its name), a list with its first entry); the messages in order.
    QStringList requiredMessages(const std::function<QString(const QString&)>& textFor)
    {
        QStringList messages;
        for (int i = 0; i < 12 && (mode() == RecordMode::New || mode() == RecordMode::Modify); ++i) {
            const int before = messageCount();
            w->cmdSave();
            if (messageCount() == before)
                break;
            messages << lastMessage();
            QWidget* focus = QApplication::focusWidget();
            if (auto* c = qobject_cast<QComboBox*>(focus))
                c->setCurrentIndex(0);
            else if (auto* e = qobject_cast<QLineEdit*>(focus))
                e->setText(textFor(e->objectName()));
            else
                break;
        }
        return messages;
    }

    // What the field rules open and require in New and in Modify.
    struct FieldRules
    {
        QStringList editNew, editModify, requiredNew, requiredModify;
    };
    // New leaves exactly editNew editable and saving it empty asks for requiredNew, in order; Modify
    // leaves exactly editModify editable and, with those boxes emptied, asks for requiredModify. Each
    // save ends back in Browse. editableNow is the window's editable controls, sorted.
    void checkFieldRules(const FieldRules& r, const std::function<QStringList()>& editableNow,
                         const std::function<QStringList()>& saveEmpty)
    {
        const auto sorted = [](QStringList names) {
            names.sort();
            return names;
        };
        QCOMPARE(editableNow(), QStringList());
        press("new");
        QCOMPARE(editableNow(), sorted(r.editNew));
        QCOMPARE(saveEmpty(), r.requiredNew);
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(editableNow(), QStringList());

        press("modify");
        QCOMPARE(editableNow(), sorted(r.editModify));
        for (const QString& name : r.editModify)
            if (QLineEdit* e = box(name))
                e->clear();
        QCOMPARE(saveEmpty(), r.requiredModify);
        QCOMPARE(mode(), short(RecordMode::Browse));
    }

private:
    TestFixture& m_fx;
};
