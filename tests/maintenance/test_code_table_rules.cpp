// The rules of the code-table windows without widgets: the number reader, the department number test and
// the skeleton's decisions. What the windows declare is checked by driving them (test_code_windows_ui).

#include "common/NumberText.h"
#include "framework/RecordDeclaration.h"
#include "framework/SetToolBar.h"
#include "maintenance/CodeTableWindows.h"
#include "maintenance/DepartmentNumber.h"
#include "maintenance/ProductWindows.h"
#include "maintenance/ReferenceWindows.h"
#include "mainwindow/UserAccounts.h"
#include "support/TestFixture.h"

#include <cmath>

using Outcome = DepartmentNumber::Outcome;
using RecordSkeleton::Command;
using RecordSkeleton::Refusal;

// Each _data slot adds named, typed columns and one row per case; QtTest runs it before the slot
// of the same name, whose QFETCH must use the same names and types. Every row then makes a single
// call and compares its result.
class TestCodeTableRules : public QObject
{
    Q_OBJECT

private slots:
    // Blanks, tabs and line feeds are skipped anywhere, and reading stops at the first character
    // that cannot go on with the number, keeping what came before. So "1.2.3" reads 1.2, "3e"
    // reads 3 because an exponent needs digits, and "12ab" reads 12.
    void numberReader_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("digits") << "12" << 12.0;
        QTest::newRow("blank between digits") << "1 2" << 12.0;
        // Traced: the tab is skipped, then 1, the line feed is skipped, then 2, the blank is
        // skipped, then .5, giving 12.5. A carriage return is not skipped like this: it ends the
        // reading, so "1\r2" gives 1.
        QTest::newRow("tabs and line feeds anywhere") << "\t1\n2 .5" << 12.5;
        QTest::newRow("carriage return stops") << "1\r2" << 1.0;
        QTest::newRow("sign") << "-5" << -5.0;
        QTest::newRow("plus sign after blanks") << "  + 7" << 7.0;
        QTest::newRow("digits then letters") << "12ab" << 12.0;
        QTest::newRow("decimal point first") << ".25" << 0.25;
        QTest::newRow("exponent") << "1.5E3" << 1500.0;
        QTest::newRow("negative exponent") << "25e-1" << 2.5;
        QTest::newRow("exponent without digits stops") << "3e" << 3.0;
        QTest::newRow("second point stops") << "1.2.3" << 1.2;
        // &H and &O choose base 16 and base 8. With &O, the first character that is not an octal
        // digit ends the number, so "&O78" gives 7.
        QTest::newRow("hexadecimal") << "&H10" << 16.0;
        QTest::newRow("hexadecimal lower case") << "&hff" << 255.0;
        QTest::newRow("octal") << "&O17" << 15.0;
        QTest::newRow("octal stops at 8") << "&O78" << 7.0;
        // Text with no digit in it reads 0, even a lone sign, point or ampersand. The reader gives
        // no error value.
        QTest::newRow("ampersand alone") << "&" << 0.0;
        QTest::newRow("letters") << "abc" << 0.0;
        QTest::newRow("word NEW") << "NEW" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("sign alone") << "-" << 0.0;
        QTest::newRow("point alone") << "." << 0.0;
        // Only ASCII digits count. Digits from other scripts are treated like letters, so the
        // result is 0.
        QTest::newRow("other digits are no digits") << "١٢" << 0.0;
    }
    void numberReader()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(NumberText::value(text), value);
    }

    // A number beyond the double range gives infinity, not an error and not 0. For "-1e999" only
    // the sign is checked.
    void numberReaderOverflowIsHuge()
    {
        QVERIFY(std::isinf(NumberText::value("1e999")));
        QVERIFY(NumberText::value("-1e999") < 0);
    }

    // A tie goes to the even neighbour (12.5 to 12, 13.5 to 14, -2.5 to -2). A value that is not a
    // tie rounds to the nearest integer.
    void roundingHalvesToEven_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("rounded");
        QTest::newRow("12.5") << 12.5 << 12.0;
        QTest::newRow("13.5") << 13.5 << 14.0;
        QTest::newRow("12.4") << 12.4 << 12.0;
        QTest::newRow("12.6") << 12.6 << 13.0;
        QTest::newRow("-2.5") << -2.5 << -2.0;
    }
    void roundingHalvesToEven()
    {
        QFETCH(double, value);
        QFETCH(double, rounded);
        QCOMPARE(NumberText::roundHalfEven(value), rounded);
    }

    // "NEW" asks for a generated number in any letter case, but not with blanks around it. Any
    // other text is read by the number reader, rounded half to even and then held to
    // -32768..32767, and a result of zero counts as not numeric. The number column matters only
    // for Typed rows.
    void departmentNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<qlonglong>("number");
        QTest::newRow("NEW") << "NEW" << int(Outcome::Generate) << 0LL;
        QTest::newRow("new") << "new" << int(Outcome::Generate) << 0LL;
        QTest::newRow("nEw") << "nEw" << int(Outcome::Generate) << 0LL;
        QTest::newRow("blank before NEW") << " NEW" << int(Outcome::NotNumeric) << 0LL;
        QTest::newRow("blank after NEW") << "NEW " << int(Outcome::NotNumeric) << 0LL;
        QTest::newRow("empty") << "" << int(Outcome::NotNumeric) << 0LL;
        QTest::newRow("zero") << "0" << int(Outcome::NotNumeric) << 0LL;
        QTest::newRow("letters") << "abc" << int(Outcome::NotNumeric) << 0LL;
        QTest::newRow("largest") << "32767" << int(Outcome::Typed) << 32767LL;
        QTest::newRow("one above") << "32768" << int(Outcome::TooLarge) << 0LL;
        QTest::newRow("negative") << "-5" << int(Outcome::Typed) << -5LL;
        QTest::newRow("digits then letters") << "12ab" << int(Outcome::Typed) << 12LL;
        QTest::newRow("blank between digits") << "1 2" << int(Outcome::Typed) << 12LL;
        QTest::newRow("hexadecimal") << "&H10" << int(Outcome::Typed) << 16LL;
        QTest::newRow("half to even down") << "12.5" << int(Outcome::Typed) << 12LL;
        QTest::newRow("half to even up") << "13.5" << int(Outcome::Typed) << 14LL;
        // 0.4 rounds to 0, which is refused. So the zero test runs on the rounded value, not on
        // the text.
        QTest::newRow("rounds to zero") << "0.4" << int(Outcome::NotNumeric) << 0LL;
        QTest::newRow("rounds to the largest") << "32767.4" << int(Outcome::Typed) << 32767LL;
        // 32767.5 is a tie between 32767 and 32768. The even neighbour is 32768, which is over the
        // limit, so the result is TooLarge, while 32767.4 rounds down and is accepted.
        QTest::newRow("rounds above the largest") << "32767.5" << int(Outcome::TooLarge) << 0LL;
        QTest::newRow("smallest") << "-32768" << int(Outcome::Typed) << -32768LL;
        QTest::newRow("one below") << "-32769" << int(Outcome::TooSmall) << 0LL;
        // -32768.5 is a tie between -32768 and -32769. The even neighbour -32768 is inside the
        // range, so it is accepted.
        QTest::newRow("rounds below the smallest") << "-32768.5" << int(Outcome::Typed) << -32768LL;
        QTest::newRow("far below") << "-1e300" << int(Outcome::TooSmall) << 0LL;
    }
    void departmentNumber()
    {
        QFETCH(QString, text);
        QFETCH(int, outcome);
        QFETCH(qlonglong, number);
        // The number is compared only for Typed, so the value check reads n for no other outcome.
        qint64 n = 0;
        QCOMPARE(int(DepartmentNumber::check(text, &n)), outcome);
        if (outcome == int(Outcome::Typed))
            QCOMPARE(n, number);
    }

    // Each refusal has its own text. Typed and Generate have no message, so an empty string means
    // nothing is shown.
    void departmentNumberMessages()
    {
        QCOMPARE(DepartmentNumber::message(Outcome::NotNumeric),
                 QString("Department Number must be numeric"));
        QCOMPARE(DepartmentNumber::message(Outcome::TooLarge),
                 QString("Department Number must be less than 32767"));
        QCOMPARE(DepartmentNumber::message(Outcome::TooSmall),
                 QString("Department Number must not be less than -32768"));
        QVERIFY(DepartmentNumber::message(Outcome::Typed).isEmpty());
        QVERIFY(DepartmentNumber::message(Outcome::Generate).isEmpty());
        // A drawn number is held to the same limit.
        QCOMPARE(DepartmentNumber::checkDrawn(32767), Outcome::Generate);
        // 32768 is one above the largest value allowed for a typed number.
        QCOMPARE(DepartmentNumber::checkDrawn(32768), Outcome::TooLarge);
    }

    // Keys are compared exactly in lower case, so "New" maps to None. search and findnext map to a
    // command only when the second argument says the window searches.
    void toolbarKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("searches");
        QTest::addColumn<int>("command");
        QTest::newRow("new") << "new" << false << int(Command::New);
        QTest::newRow("modify") << "modify" << false << int(Command::Modify);
        QTest::newRow("save") << "save" << false << int(Command::Save);
        QTest::newRow("cancel") << "cancel" << false << int(Command::Cancel);
        QTest::newRow("delete") << "delete" << false << int(Command::Delete);
        QTest::newRow("movefirst") << "movefirst" << false << int(Command::First);
        QTest::newRow("moveprior") << "moveprior" << false << int(Command::Prior);
        QTest::newRow("movenext") << "movenext" << false << int(Command::Next);
        QTest::newRow("movelast") << "movelast" << false << int(Command::Last);
        QTest::newRow("print") << "print" << false << int(Command::Print);
        QTest::newRow("return") << "return" << false << int(Command::Return);
        QTest::newRow("help") << "help" << false << int(Command::Help);
        QTest::newRow("case counts") << "New" << false << int(Command::None);
        QTest::newRow("unknown") << "preview" << false << int(Command::None);
        QTest::newRow("search without Find") << "search" << false << int(Command::None);
        QTest::newRow("findnext without Find") << "findnext" << false << int(Command::None);
        QTest::newRow("search with Find") << "search" << true << int(Command::Search);
        QTest::newRow("findnext with Find") << "findnext" << true << int(Command::FindNext);
    }
    void toolbarKeys()
    {
        QFETCH(QString, key);
        QFETCH(bool, searches);
        QFETCH(int, command);
        QCOMPARE(int(RecordSkeleton::commandOfKey(key, searches)), command);
    }

    // In the cases checked, a change is marked only in Modify or New with the flag true. Browse
    // and NoRecords mark nothing even with the flag true.
    void changesMarkOnlyEditedVisibleRecords()
    {
        QVERIFY(RecordSkeleton::marksChange(RecordMode::Modify, true));
        QVERIFY(RecordSkeleton::marksChange(RecordMode::New, true));
        QVERIFY(!RecordSkeleton::marksChange(RecordMode::New, false));
        QVERIFY(!RecordSkeleton::marksChange(RecordMode::Browse, true));
        QVERIFY(!RecordSkeleton::marksChange(RecordMode::NoRecords, true));
    }

    // The two lock numbers both map to Locked. A lost link and a server that cannot be opened both
    // map to Unreachable. The skeleton's own kSaveRefused gives Notice, and numbers not listed,
    // such as NoSuchTable, fall to Unexpected.
    void refusedSaves_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("refusal");
        QTest::newRow("locked") << ErrNo::RecordLocked << int(Refusal::Locked);
        QTest::newRow("locked (other number)") << ErrNo::RecordLockedAlt << int(Refusal::Locked);
        QTest::newRow("changed") << ErrNo::ChangedByAnotherUser << int(Refusal::Changed);
        QTest::newRow("deleted") << ErrNo::RecordDeleted << int(Refusal::Deleted);
        QTest::newRow("duplicate key") << ErrNo::DuplicateKey << int(Refusal::DuplicateKey);
        QTest::newRow("window's notice") << RecordSkeleton::kSaveRefused << int(Refusal::Notice);
        QTest::newRow("link lost") << ErrNo::ConnectionLost << int(Refusal::Unreachable);
        QTest::newRow("server unreachable") << ErrNo::CannotOpenDatabase << int(Refusal::Unreachable);
        QTest::newRow("no such table") << ErrNo::NoSuchTable << int(Refusal::Unexpected);
        QTest::newRow("closed") << ErrNo::ObjectClosed << int(Refusal::Unexpected);
    }
    void refusedSaves()
    {
        QFETCH(int, number);
        QFETCH(int, refusal);
        // Only the error number changes between rows. The text is the same "x" in every row.
        QCOMPARE(int(RecordSkeleton::refusalOf(AppError(number, "x"))), refusal);
    }

    // An unexpected error of a window's load names the window, but for the five windows whose load
    // reports "Form_Load" alone. (Nothing in a load that runs fails by itself: the rule is read here.)
    void loadErrorLocations()
    {
        // Each declaration comes from its own factory. frmPassword's factory is called with 1.
        const std::pair<const char*, RecordDeclaration> windows[] = {
            {"frmCloseCodes", CodeTableWindows::closeCodes()},
            {"frmRequest", CodeTableWindows::requestTypes()},
            {"frmStatus", CodeTableWindows::statusCodes()},
            {"frmDept", CodeTableWindows::departments()},
            {"frmUsers", UserAccounts::users()},
            {"frmSpecial", ReferenceWindows::specialNumbers()},
            {"frmPOs", ReferenceWindows::purchaseOrders()},
            {"frmEmployees", ReferenceWindows::employees()},
            {"frmProducts", ProductWindows::products()},
            {"frmReleases", ProductWindows::releases()},
            {"frmContacts", ProductWindows::contacts()},
            {"frmPassword", UserAccounts::ownInformation(1)},
        };
        // The five listed here report "Form_Load" on its own. Every other window adds its name and
        // a colon first, for example "frmPOs:Form_Load".
        const QStringList alone = {"frmCloseCodes", "frmRequest", "frmStatus", "frmDept", "frmUsers"};
        for (const auto& [name, d] : windows)
            QCOMPARE(d.loadLocation,
                     alone.contains(name) ? QString("Form_Load") : name + QString(":Form_Load"));
    }
};

MARVOLAN_TEST_MAIN(TestCodeTableRules)
#include "test_code_table_rules.moc"
