// Every field of every edit window is one the edit's snapshot reads: a field of a kind it does not read
// would make a changed edit look unchanged (a pending save taken for the edit on the screen, a change the
// user made left out of a conflict).

#include "framework/ui/EditSnapshot.h"
#include "mainwindow/FastInputSession.h"

#include <QAbstractItemView>
#include <QDateEdit>
#include <QGroupBox>
#include <QTabWidget>

namespace {

// The declared fields of a record window (its declaration is its own).
struct DeclaredFields : RecordWindow
{
    static QList<RecordField> of(const RecordWindow& w)
    {
        return (w.*(&DeclaredFields::declaration))().fields;
    }
};

// A control the user can put a value in, judged by the test on its own: anything that takes the focus,
// save command buttons, lists of rows and frames.
bool isField(const QWidget* w)
{
    if (w->focusPolicy() == Qt::NoFocus || qobject_cast<const QAbstractItemView*>(w) ||
        qobject_cast<const QTabWidget*>(w) || qobject_cast<const QGroupBox*>(w))
        return false;
    const auto* b = qobject_cast<const QAbstractButton*>(w);
    return !b || b->isCheckable();
}

// The window's fields the snapshot does not read, with their kinds; declared fields that are missing too.
QStringList unreadFields(QWidget* window)
{
    QStringList out;
    QList<QWidget*> fields;
    for (QWidget* c : WidgetForm::controlWidgets(window))
        if (isField(c))
            fields << c;
    if (auto* rw = qobject_cast<RecordWindow*>(window)) {
        const WidgetForm form(window);
        for (const RecordField& f : DeclaredFields::of(*rw)) {
            QWidget* c = form.control(f.control);
            if (!c)
                out << f.control + " (declared, not found)";
            else if (!fields.contains(c))
                fields << c;
        }
    }
    for (QWidget* c : fields)
        if (!EditSnapshot::reads(c))
            out << c->objectName() + " (" + c->metaObject()->className() + ")";
    return out;
}

} // namespace

class TestEditFieldsUi : public QObject, FastInputSession
{
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void everyFieldIsReadByTheEditsSnapshot_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("menuItem");
        QTest::addColumn<bool>("planted");
        const char* rows[][2] = {
            {"frmCloseCodes", "mnuCloseCodes"}, {"frmRequest", "mnuRequests"},
            {"frmStatus", "mnuStatus"},         {"frmDept", "mnuDepartments"},
            {"frmSpecial", "mnuSpecial"},       {"frmPOs", "mnuPOs"},
            {"frmEmployees", "mnuEmployees"},   {"frmProducts", "mnuProducts"},
            {"frmReleases", "mnuReleases"},     {"frmContacts", ""},
            {"frmUsers", "mnuUsers"},           {"frmPassword", "mnuPassword"},
            {"frmMarvolan", "mnuMarvolan"},
        };
        for (const auto& r : rows)
            QTest::newRow(r[0]) << r[0] << r[1] << false;
        // The check itself: a field of a kind the snapshot does not read is named.
        QTest::newRow("frmDept with a date field") << "frmDept"
                                                   << "mnuDepartments" << true;
        QTest::newRow("frmMarvolan with a date field") << "frmMarvolan"
                                                       << "mnuMarvolan" << true;
    }
    void everyFieldIsReadByTheEditsSnapshot()
    {
        QFETCH(QString, window);
        QFETCH(QString, menuItem);
        QFETCH(bool, planted);
        QWidget* shown = open(window, menuItem);
        QVERIFY2(shown, qPrintable(window));
        QVERIFY(WidgetForm::controlWidgets(shown).size() > 2);
        if (planted) {
            auto* date = new QDateEdit(shown->findChild<QLineEdit*>()->parentWidget());
            date->setObjectName("txtPlanted");
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("snapshot does not read txtPlanted"));
            (void)EditSnapshot(WidgetForm::controlWidgets(shown));
            QCOMPARE(unreadFields(shown), QStringList{"txtPlanted (QDateEdit)"});
        } else {
            QCOMPARE(unreadFields(shown), QStringList{});
        }
    }
};

MARVOLAN_TEST_GUI_MAIN(TestEditFieldsUi)
#include "test_edit_fields_ui.moc"
