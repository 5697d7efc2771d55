/*
 * Checks the common helper routines one by one against the fixture's fakes. It covers version text
 * parsed to numbers and reformatted, company text split into global parts and field splitting. It
 * also covers date formatting, version information read from a file, and the registry store's
 * typed values and read limits. Open commands are turned into a program and options, and files are
 * launched by association. Short paths, colour byte order and settings are checked too. Registry
 * values land in a store file under the fixture's home folder, while launched processes, beeps and
 * shown messages are recorded by fakes that the tests inspect.
 */
#include "common/ColorRef.h"
#include "common/CommonRoutines.h"
#include "common/modShellUtl.h"
#include "common/modUncName.h"
#include "framework/modFormControls.h"
#include "platform/RegistryStore.h"
#include "support/TestFixture.h"

#include <QDir>
#include <QFile>

class TestUtilities : public QObject
{
    Q_OBJECT
    TestFixture fx;

private slots:
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    void versionToNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        // The number is major×1,000,000 + minor×10,000 + build: 8, 1 and 12 give 8,010,012.
        QTest::newRow("normal form") << "8.01.0012" << 8010012;
        QTest::newRow("two parts") << "8.1" << 8010000;
        QTest::newRow("major only") << "8" << 8000000;
        QTest::newRow("empty") << "" << 0;
        // 3000×1,000,000 is 3,000,000,000, beyond a 32-bit int, so the result is 0.
        QTest::newRow("beyond 32 bits") << "3000.0.0" << 0;
        QTest::newRow("fourth part ignored") << "1.2.3.4" << 1020003;
        // Each part counts only its leading digits: "5b" gives 5 and "7x" gives 7, so the result
        // is 2,050,007.
        QTest::newRow("leading digits") << "2.5b.7x" << 2050007;
    }
    void versionToNumber()
    {
        QFETCH(QString, text);
        QFETCH(int, number);
        QCOMPARE(VersionToNumber(text), number);
    }

    void formatVersion_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("null") << QVariant() << "";
        QTest::newRow("empty") << QVariant(QString()) << "";
        QTest::newRow("major") << QVariant("8") << "8.00.0000";
        // Minor is shown with two digits and build with four; missing parts become zeros.
        QTest::newRow("minor") << QVariant("8.1") << "8.01.0000";
        QTest::newRow("full") << QVariant("8.1.12") << "8.01.0012";
        QTest::newRow("fourth dropped") << QVariant("8.1.12.5") << "8.01.0012";
        // The major part keeps the leading zero it was typed with.
        QTest::newRow("major as typed") << QVariant("08.1.1") << "08.01.0001";
        QTest::newRow("long major") << QVariant("12345.1") << "12345.01.";
        // A part that is not a number is kept as typed.
        QTest::newRow("not a number") << QVariant("8.beta.2") << "8.beta.0002";
    }
    void formatVersion()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(FormatVersion(value), text);
    }

    void companyTextSplit_data()
    {
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("parts");
        // Parts are split at ';' and trimmed; the key is the first word of the first part.
        QTest::newRow("three parts") << "Acme Software; Support Tools; Linux"
                                     << "Acme" << QStringList{"Acme Software", "Support Tools", "Linux"};
        QTest::newRow("one part") << "Acme Software"
                                  << "Acme" << QStringList{"Acme Software"};
        // A one-letter last part is not kept.
        QTest::newRow("short last part dropped") << "Acme Software;X"
                                                 << "Acme" << QStringList{"Acme Software"};
        // An empty part after a trailing ';' is not kept either.
        QTest::newRow("trailing semicolon") << "Acme Software;"
                                            << "Acme" << QStringList{"Acme Software"};
    }
    void companyTextSplit()
    {
        QFETCH(QString, company);
        QFETCH(QString, key);
        QFETCH(QStringList, parts);
        ParseCompanyName(company);
        QCOMPARE(gstrCompanyKey, key);
        QStringList got;
        // The parts are read from indexes 1 to 5, and empty slots are skipped.
        for (int i = 1; i <= 5; ++i)
            if (!gstrCompanyParts[i].isEmpty())
                got << gstrCompanyParts[i];
        QCOMPARE(got, parts);
    }

    void splitFields_data()
    {
        QTest::addColumn<int>("expected");
        QTest::addColumn<QStringList>("pieces");
        // The result starts with an empty element, then holds one element per field.
        QTest::newRow("all three") << 3 << QStringList{"", "8.01.0012", "Update.zip", "notes"};
        // Expecting four fields when the text has three gives only the three; no empty fourth is
        // added.
        QTest::newRow("four expected") << 4 << QStringList{"", "8.01.0012", "Update.zip"};
    }
    void splitFields()
    {
        QFETCH(int, expected);
        QFETCH(QStringList, pieces);
        QStringList got;
        SplitFields("8.01.0012\tUpdate.zip\tnotes", got, expected, '\t');
        QCOMPARE(got, pieces);
    }

    void formatDateMDY_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("answer");
        QTest::newRow("date") << QVariant(QDate(2011, 6, 5)) << "06/05/2011" << 0;
        // A two-digit year 11 becomes 2011, and month and day get two digits each.
        QTest::newRow("typed") << QVariant("6/15/11") << "06/15/2011" << 0;
        QTest::newRow("not a date") << QVariant("tomorrow") << "" << -1;
        QTest::newRow("null") << QVariant() << "" << -1;
    }
    void formatDateMDY()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QFETCH(int, answer);
        // Set to a value neither outcome uses, so the test shows FormatDateMDY writes it: 0 on
        // success, -1 on failure.
        gintAnswer = 42;
        QCOMPARE(FormatDateMDY(value), text);
        QCOMPARE(gintAnswer, answer);
    }

    void versionInfoOfAProgramFile()
    {
        // The program file read is the one named by MARVOLAN_TEST_BIN.
        const QString exe = qEnvironmentVariable("MARVOLAN_TEST_BIN") + "/Marvolan";
        ReadVersionInfo(exe, 1);
        // A file that carries version information shows no message.
        QVERIFY(fx.fakes.messages->shown.isEmpty());
        QCOMPARE(gvarVersionInfo[0], QString("Marvolan Software;Support Desk Tools;Linux Edition"));
        QCOMPARE(gvarVersionInfo[6], QString("Marvolan"));
        // Item 7 must parse as a version greater than zero.
        QVERIFY(VersionToNumber(gvarVersionInfo[7]) > 0);
        // An item the block does not carry keeps its name: "not available".
        QCOMPARE(gvarVersionInfo[8], QString("OLESelfRegister"));
    }

    void versionInfoOfAFileWithoutIt_data()
    {
        QTest::addColumn<int>("showMessage");
        QTest::newRow("quiet") << 0;
        QTest::newRow("told") << 1;
    }
    void versionInfoOfAFileWithoutIt()
    {
        QFETCH(int, showMessage);
        const QString path = fx.path("Setup Files/readme.txt");
        QDir().mkpath(fx.path("Setup Files"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("plain text");
        f.close();
        gstrMsgTitle = "Server Setup";
        ReadVersionInfo(path, showMessage);
        // Without version information, items keep their names as values: item 7 is
        // "ProductVersion" and item 0 is "CompanyName".
        QCOMPARE(gvarVersionInfo[7], QString("ProductVersion"));
        QCOMPARE(gvarVersionInfo[0], QString("CompanyName"));
        // The message appears only when showMessage is nonzero, titled with gstrMsgTitle.
        QCOMPARE(fx.fakes.messages->shown.size(), showMessage ? 1 : 0);
        if (showMessage) {
            QCOMPARE(fx.fakes.messages->shown[0].text,
                     "No Version information is available for file '" + path +
                         "'\nPlease ensure that the proper file name was entered.\n"
                         "You will be given an opportunity to enter the information manually");
            QCOMPARE(fx.fakes.messages->shown[0].buttons, Mb::OKOnly | Mb::Information);
            QCOMPARE(fx.fakes.messages->shown[0].title, QString("Server Setup"));
        }
    }

    void registryValuesKeepTheirTypes()
    {
        const QString key = "SOFTWARE\\Marvolan\\Marvolan\\1.00.0001";
        QVariant text("2");
        // Type 1 stores text and type 4 stores a number.
        QVERIFY(SetRegistryValue(RegRoot::LocalMachine, key, "Key Press Time", text, 1));
        QString value;
        QVERIFY(GetRegistryValue(RegRoot::LocalMachine, key, "Key Press Time", value));
        QCOMPARE(value, QString("2"));
        // Key names ignore letter case, as the registry's do.
        QVERIFY(GetRegistryValue(RegRoot::LocalMachine, key.toUpper(), "key press time", value));

        QVariant dword(258);
        QVERIFY(SetRegistryValue(RegRoot::LocalMachine, key, "Count", dword, 4));
        QVERIFY(GetRegistryValue(RegRoot::LocalMachine, key, "Count", value));
        QCOMPARE(value, QString("258"));

        // A value that is not found leaves the output string empty.
        QVERIFY(!GetRegistryValue(RegRoot::LocalMachine, key, "Missing", value));
        QCOMPARE(value, QString());
        QVERIFY(!GetRegistryValue(RegRoot::LocalMachine, "SOFTWARE\\Nobody", "Key Press Time", value));

        QCOMPARE(QueryRegString(RegKey{RegRoot::LocalMachine, key, true}, "Key Press Time"), QString("2"));
        // QueryRegString returns "<Error>" instead of an empty string when the value is missing.
        QCOMPARE(QueryRegString(RegKey{RegRoot::LocalMachine, key, true}, "Missing"), QString("<Error>"));

        QVariant bad("x");
        // An unknown type is refused, and the passed variant is cleared.
        QVERIFY(!SetRegistryValue(RegRoot::LocalMachine, key, "Bad", bad, 7));
        QCOMPARE(bad.toString(), QString());
        // The fixture keeps the store file under its home folder.
        QVERIFY(RegistryStore::fileFor(RegRoot::LocalMachine).startsWith(TestFixture::homeDir()));
    }

    void valuesBeyondTheReadBufferAreNotRead_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("read");
        QTest::addColumn<bool>("queried");
        // QueryRegString reads up to 255 characters and GetRegistryValue up to 1023.
        QTest::newRow("fits both") << 255 << true << true;
        QTest::newRow("one past the query buffer") << 256 << true << false;
        QTest::newRow("fills the value buffer") << 1023 << true << false;
        // Past the limit the read fails and replaces "before" with an empty string.
        QTest::newRow("one past the value buffer") << 1024 << false << false;
    }
    void valuesBeyondTheReadBufferAreNotRead()
    {
        QFETCH(int, length);
        QFETCH(bool, read);
        QFETCH(bool, queried);
        const QString key = "SOFTWARE\\Marvolan\\Long";
        const QString text(length, 'x');
        QVariant stored(text);
        QVERIFY(SetRegistryValue(RegRoot::LocalMachine, key, "Text", stored, 1));
        QString value = "before";
        QCOMPARE(GetRegistryValue(RegRoot::LocalMachine, key, "Text", value), read);
        QCOMPARE(value, read ? text : QString());
        QCOMPARE(QueryRegString(RegKey{RegRoot::LocalMachine, key, true}, "Text"),
                 queried ? text : QString("<Error>"));
    }

    void doubleWordsReadAsSigned32BitIntegers_data()
    {
        QTest::addColumn<qlonglong>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("positive") << qlonglong(258) << "258";
        QTest::newRow("minus one") << qlonglong(-1) << "-1";
        // Written as -2147483647 - 1 so that every literal in it fits an int.
        QTest::newRow("smallest") << qlonglong(-2147483647 - 1) << "-2147483648";
        QTest::newRow("largest") << qlonglong(2147483647) << "2147483647";
    }
    void doubleWordsReadAsSigned32BitIntegers()
    {
        QFETCH(qlonglong, number);
        QFETCH(QString, text);
        const QString key = "SOFTWARE\\Marvolan\\Numbers";
        QVariant stored(number);
        QVERIFY(SetRegistryValue(RegRoot::LocalMachine, key, "Count", stored, 4));
        QString value;
        QVERIFY(GetRegistryValue(RegRoot::LocalMachine, key, "Count", value));
        QCOMPARE(value, text);
    }

    void expandTextValues()
    {
        auto store = RegistryStore::open(RegRoot::LocalMachine);
        qputenv("MARVOLAN_TEST_PLACE", "/srv/share");
        // "%NAME%" in an expandable text value is replaced from the environment when the value is
        // read.
        store->set("SOFTWARE\\X", "Dir", {RegistryStore::TypeExpandText, "%MARVOLAN_TEST_PLACE%/db", 0});
        QString value;
        QVERIFY(GetRegistryValue(RegRoot::LocalMachine, "SOFTWARE\\X", "Dir", value));
        QCOMPARE(value, QString("/srv/share/db"));
    }

    void openCommandToProgram_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("words");
        // Quotes keep a path with spaces as one word, and the "%1" placeholder is dropped.
        QTest::newRow("quoted %1") << "\"/opt/My Reader/reader\" \"%1\""
                                   << QStringList{"/opt/My Reader/reader"};
        QTest::newRow("bare %1") << "evince %1" << QStringList{"evince"};
        // A DDE switch, "/dde" or "-DDE" in either case, is dropped.
        QTest::newRow("dde switch") << "/usr/bin/viewer /dde" << QStringList{"/usr/bin/viewer"};
        QTest::newRow("dash dde") << "viewer -DDE" << QStringList{"viewer"};
        // Fixed options before the placeholder stay with the program.
        QTest::newRow("fixed options") << "okular --unique \"%1\"" << QStringList{"okular", "--unique"};
    }
    void openCommandToProgram()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, words);
        QCOMPARE(ProgramFromOpenCommand(command), words);
    }

    void openWithAssociation()
    {
        // An extension with no registered class fails, with or without a file, and starts nothing.
        QVERIFY(!OpenWithAssociation("zzqxnone", "", 1));
        QVERIFY(!OpenWithAssociation("zzqxnone", fx.path("a.zzqxnone"), 1));
        QVERIFY(fx.fakes.processes->calls.isEmpty());

        auto store = RegistryStore::open(RegRoot::ClassesRoot);
        // The extension is passed without its dot; the lookup goes ".mvdoc" → class name →
        // shell\open\command.
        store->set(".mvdoc", "", {RegistryStore::TypeText, "Marvolan.Doc", 0});
        store->set("Marvolan.Doc\\shell\\open\\command", "",
                   {RegistryStore::TypeText, "\"/opt/Doc Viewer/view\" --new \"%1\"", 0});
        // A known extension with no file succeeds without launching anything.
        QVERIFY(OpenWithAssociation("mvdoc", "", 1));
        QVERIFY(fx.fakes.processes->calls.isEmpty());

        // Quotes and an apostrophe in the name must reach the program unchanged as one argument.
        const QString doc = fx.path("User's \"Manual\".mvdoc");
        QVERIFY(OpenWithAssociation("mvdoc", doc, 1));
        QCOMPARE(fx.fakes.processes->calls.size(), 1);
        QCOMPARE(fx.fakes.processes->calls[0].target, QString("/opt/Doc Viewer/view"));
        // The options from the command come before the document, which takes the place of "%1".
        QCOMPARE(fx.fakes.processes->calls[0].args, (QStringList{"--new", doc}));
        const QString log = [&] {
            QFile f(fx.path("Marvolan.log"));
            f.open(QIODevice::ReadOnly);
            return QString::fromUtf8(f.readAll());
        }();
        // The launch is logged with its program, the command line, and start and completion lines.
        QVERIFY(log.contains("/opt/Doc Viewer/view Process Started"));
        QVERIFY(log.contains("\"/opt/Doc Viewer/view\" --new"));
        QVERIFY(log.contains("/opt/Doc Viewer/view Process Complete"));

        fx.fakes.processes->succeed = false;
        QVERIFY(!OpenWithAssociation("mvdoc", doc, 1));
        // A failed launch shows two messages; the first names the program that could not start.
        QCOMPARE(fx.fakes.messages->shown.size(), 2);
        QCOMPARE(fx.fakes.messages->shown[0].text,
                 QString("Error trying to launch application /opt/Doc Viewer/view"));
        QCOMPARE(fx.fakes.messages->shown[0].buttons, Mb::OKOnly | Mb::Critical);
    }

    void shellAndWaitWithoutProgram()
    {
        // With an empty program, 0 is returned, nothing is launched and no log is written.
        QCOMPARE(ShellAndWait("", {"x"}, WindowStyle::NormalFocus, 1), qint64(0));
        QVERIFY(fx.fakes.processes->calls.isEmpty());
        QVERIFY(!QFile::exists(fx.path("Marvolan.log")));
    }

    void shortPathCreatesMissingFile()
    {
        const QString path = fx.path("Update Folder 'x'.txt");
        // The path comes back unchanged, and a missing file is created empty.
        QCOMPARE(GetShortFilePath(path), path);
        QVERIFY(QFile::exists(path));
        QCOMPARE(QFileInfo(path).size(), qint64(0));
    }

    void pathsStayAsTheyAre()
    {
        // Paths pass through GetUNCName as given, and an empty path gives an empty string.
        QCOMPARE(GetUNCName("/Data/Marvolan DB/MarvolanDB.mdb"), QString("/Data/Marvolan DB/MarvolanDB.mdb"));
        QCOMPARE(GetUNCName(""), QString());
        QVERIFY(!IsWindows95());
        // The fixture's program folder does not count as a network path.
        QVERIFY(!IsNetworkPath(fx.programDir()));
    }

    void coloursAreRedInTheLowByte()
    {
        // The lowest byte is red: 0xE6D8C1 gives red C1, green D8, blue E6.
        QCOMPARE(ColorRef::toColor(0xE6D8C1), QColor(0xC1, 0xD8, 0xE6));
        QCOMPARE(ColorRef::toColor(0xC0FFFF), QColor(0xFF, 0xFF, 0xC0));
        QCOMPARE(ColorRef::fromColor(QColor(0xC1, 0xD8, 0xE6)), 0xE6D8C1L);
    }

    void menuNotAvailable()
    {
        gstrMsgTitle = "Employees";
        MenuNotAvailable();
        // The routine beeps once and shows one message titled with gstrMsgTitle.
        QCOMPARE(fx.fakes.feedback->beeps, 1);
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QCOMPARE(fx.fakes.messages->shown[0].text, QString("This menu selection is not currently available"));
        QCOMPARE(fx.fakes.messages->shown[0].buttons, Mb::OKOnly | Mb::Information);
        QCOMPARE(fx.fakes.messages->shown[0].title, QString("Employees"));
    }

    void settingsRoundTrip()
    {
        // Before anything is saved, the passed default comes back.
        QCOMPARE(GetSetting("Marvolan", "Directories", "ADIR", "none"), QString("none"));
        SaveSetting("Marvolan", "Directories", "ADIR", "/srv/Marvolan Data/");
        QCOMPARE(GetSetting("Marvolan", "Directories", "ADIR"), QString("/srv/Marvolan Data/"));
    }
};

MARVOLAN_TEST_MAIN(TestUtilities)
#include "test_utilities.moc"
