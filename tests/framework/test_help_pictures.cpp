/*
 * Tests picture fitting and loading, the company logo lookup, opening help, links and documents,
 * and a spell-check session. Files are created under fx.path, which is where the code under test
 * looks for the logo, the help file and the manual. The fakes record process launches and message
 * boxes instead of opening anything, and processes->succeed chooses whether a launch succeeds. The
 * spell test walks one SpellSession through every user choice in turn on a fixture dictionary.
 */
#include "common/CommonRoutines.h"
#include "common/CommonUtilities.h"
#include "common/Services.h"
#include "framework/HelpFile.h"
#include "framework/SpellChecker.h"
#include "framework/SpellSession.h"
#include "framework/modHelpDocs.h"
#include "framework/modPictures.h"
#include "support/TestFixture.h"

#include <QDir>
#include <QFile>
#include <QImage>

class TestHelpPictures : public QObject
{
    Q_OBJECT
    TestFixture fx;

    // Creates an empty file, with any missing folders. QVERIFY in a void helper only ends the
    // helper on failure, not the calling test.
    void touch(const QString& name)
    {
        QDir().mkpath(QFileInfo(fx.path(name)).absolutePath());
        QFile f(fx.path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Writes a solid image of the given size, as JPG when the suffix is "jpg" in any case, or as
    // BMP otherwise.
    void picture(const QString& name, int width, int height)
    {
        QImage img(width, height, QImage::Format_RGB32);
        img.fill(Qt::blue);
        QVERIFY(img.save(fx.path(name), QFileInfo(name).suffix().toUpper() == "JPG" ? "JPG" : "BMP"));
    }
    QString fixtureDictionary() const
    {
        // Strips the 4-character ".dic" extension, so that "…/spell_fixture.dic" becomes
        // "…/spell_fixture", the base path given to SpellChecker.
        const QString dic = QFINDTESTDATA("framework/data/spell_fixture.dic");
        return dic.left(dic.size() - 4);
    }

private slots:
    void init()
    {
        fx.setUp();
        gstrMsgTitle = "Test Window";
    }
    void cleanup() { fx.tearDown(); }

    void fitsPicturesKeepingTheirAspect_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("align");
        QTest::addColumn<QRect>("expected");
        // Box 1000 x 1000 at (left 10, top 20).
        QTest::newRow("wide, top left") << QSize(200, 100) << 0 << QRect(10, 20, 1000, 500);
        // A 200 x 100 picture scaled into 1000 x 1000 becomes 1000 x 500. Alignment 0 puts it at
        // the top (y 20), 2 in the middle (y 20 + 250 = 270) and 1 at the bottom (y 20 + 500 =
        // 520).
        QTest::newRow("wide, centred") << QSize(200, 100) << 2 << QRect(10, 270, 1000, 500);
        QTest::newRow("wide, bottom right") << QSize(200, 100) << 1 << QRect(10, 520, 1000, 500);
        // A 100 x 400 picture becomes 250 x 1000, centred at x 10 + (1000 - 250) / 2 = 385.
        QTest::newRow("tall, centred") << QSize(100, 400) << 2 << QRect(385, 20, 250, 1000);
        QTest::newRow("square") << QSize(50, 50) << 1 << QRect(10, 20, 1000, 1000);
        // An alignment other than 0, 1 or 2 is placed like 0.
        QTest::newRow("other alignment") << QSize(200, 100) << 7 << QRect(10, 20, 1000, 500);
    }
    void fitsPicturesKeepingTheirAspect()
    {
        QFETCH(QSize, picture);
        QFETCH(int, align);
        QFETCH(QRect, expected);
        // The numbers after the size are the box width and height, then its top and left.
        QCOMPARE(fitPicture(picture, 1000, 1000, 20, 10, align), expected);
    }

    void loadsPictureFilesIntoImageBoxes()
    {
        picture("wide.bmp", 200, 100);
        ImageBox box;
        box.geometry = QRect(0, 0, 1000, 1000);
        // The box becomes visible and stretched, and the 200 x 100 picture is centred at y 250 in
        // the 1000 x 1000 box.
        QVERIFY(LoadPictureFitted(fx.path("wide.bmp"), box, 2, 1000, 1000));
        QCOMPARE(box.geometry, QRect(0, 250, 1000, 500));
        QVERIFY(box.visible);
        QVERIFY(box.stretch);

        ImageBox report;
        // A box that fits itself keeps its geometry and gets the picture at its own size.
        report.fitsItself = true;
        report.geometry = QRect(5, 5, 300, 300);
        QVERIFY(LoadPictureFitted(fx.path("wide.bmp"), report, 0, 300, 300));
        QCOMPARE(report.geometry, QRect(5, 5, 300, 300)); // keeps its proportions itself
        QCOMPARE(report.picture.size(), QSize(200, 100));

        ImageBox missing;
        // A missing file hides the box, shows a warning and returns false.
        QVERIFY(!LoadPictureFitted(fx.path("gone.bmp"), missing, 0, 10, 10));
        QVERIFY(!missing.visible);
        QCOMPARE(fx.fakes.messages->shown.last().text,
                 QString("Image was not found at the specified location.  The file may have been renamed or "
                         "moved.  Please select a new file name."));
        QCOMPARE(fx.fakes.messages->shown.last().buttons, Mb::OKOnly | Mb::Exclamation);

        ImageBox none;
        // An empty file name returns false with no message, and the box stays visible.
        QVERIFY(!LoadPictureFitted(QString(), none, 0, 10, 10));
        QVERIFY(none.visible);
    }

    void findsTheCompanyLogoWhateverTheExtensionCase()
    {
        // With no logo file, LoadCompanyLogo leaves the box unchanged.
        QCOMPARE(companyLogoPath(), QString());
        ImageBox untouched;
        untouched.geometry = QRect(1, 2, 3, 4);
        LoadCompanyLogo(untouched, 0);
        QCOMPARE(untouched.geometry, QRect(1, 2, 3, 4));
        QVERIFY(untouched.picture.isNull());

        picture("CompanyLogo.jpg", 40, 20);
        QCOMPARE(companyLogoPath(), fx.path("CompanyLogo.jpg"));
        // With both files present, the path of the .BMP file is returned.
        picture("CompanyLogo.BMP", 20, 40);
        QCOMPARE(companyLogoPath(), fx.path("CompanyLogo.BMP"));
        ImageBox logo;
        logo.geometry = QRect(0, 0, 100, 100);
        LoadCompanyLogo(logo, 0);
        // The 20 x 40 logo in a 100 x 100 box with alignment 0 becomes 50 x 100 at the top left.
        QCOMPARE(logo.geometry, QRect(0, 0, 50, 100));
    }

    void helpOpensInTheDesktopViewer()
    {
        // No help file: nothing opens, and the user is told why (a context of 0 asks for nothing).
        const QString none =
            "Help is not available: no help file (Marvolan.chm) was found in the program folder.";
        rtnHelpContents();
        QVERIFY(fx.fakes.processes->calls.isEmpty());
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QCOMPARE(fx.fakes.messages->shown.last().text, none);
        // A non-zero context shows the same message again, while a context of 0 shows none.
        ShowHelpContext(1000);
        QCOMPARE(fx.fakes.messages->shown.size(), 2);
        QCOMPARE(fx.fakes.messages->shown.last().text, none);
        ShowHelpContext(0);
        QCOMPARE(fx.fakes.messages->shown.size(), 2);
        QVERIFY(fx.fakes.processes->calls.isEmpty());

        touch("HelpFiles/Marvolan.CHM");
        // SetHelpFile finds "Marvolan.CHM" in the HelpFiles folder even though the message names
        // "Marvolan.chm".
        SetHelpFile();
        QCOMPARE(gstrHelpFile, fx.path("HelpFiles/Marvolan.CHM"));
        rtnHelpContents();
        QCOMPARE(fx.fakes.processes->calls.size(), 1);
        // The help file is opened as a document through the process fake.
        QCOMPARE(fx.fakes.processes->calls[0].what, QString("document"));
        QCOMPARE(fx.fakes.processes->calls[0].target, gstrHelpFile);
        ShowHelpContext(0);
        QCOMPARE(fx.fakes.processes->calls.size(), 1);
        ShowHelpContext(1020);
        QCOMPARE(fx.fakes.processes->calls.size(), 2);

        // A failed launch is reported with a message.
        fx.fakes.processes->succeed = false;
        rtnHelpContents();
        QVERIFY(fx.fakes.messages->anyContains("could not be opened"));

        // A .HLP help file leads to a message that mentions WinHelp.
        gstrHelpFile = fx.path("Marvolan.HLP");
        touch("Marvolan.HLP");
        rtnHelpContents();
        QVERIFY(fx.fakes.messages->shown.last().text.contains("WinHelp"));
        QCOMPARE(fx.fakes.processes->calls.size(), 3);
    }

    void linksAndTheManual()
    {
        OpenLink("https://example.com/support");
        OpenLink("www.example.com");
        QCOMPARE(fx.fakes.processes->calls.size(), 2);
        QCOMPARE(fx.fakes.processes->calls[0].target, QString("https://example.com/support"));
        QCOMPARE(fx.fakes.processes->calls[1].target, QString("http://www.example.com"));
        QVERIFY(fx.fakes.messages->shown.isEmpty());
        // Without a browser the link says so.
        fx.fakes.processes->succeed = false;
        OpenLink("www.example.com");
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QCOMPARE(
            fx.fakes.messages->shown.last().text,
            QString("The link 'www.example.com' could not be opened.\nNo web browser or program to open it "
                    "is installed on this system."));
        fx.fakes.processes->succeed = true;

        QCOMPARE(userManualPath(), QString());
        // A missing manual is reported with its full path under the program folder.
        OpenDocument("Marvolan.PDF");
        QCOMPARE(fx.fakes.messages->shown.last().text,
                 "Unable to find doucment file '" + fx.path("Marvolan.PDF") + "'\nRequest canceled");
        touch("Marvolan.pdf");
        QCOMPARE(userManualPath(), fx.path("Marvolan.pdf"));

        // Only documents of the program directory.
        touch("../outside.PDF");
        // A name that leads out of the program folder is refused like a missing file.
        OpenDocument("../outside.PDF");
        QVERIFY(fx.fakes.messages->shown.last().text.startsWith("Unable to find doucment file"));
        QFile::remove(fx.path("../outside.PDF"));

        // When .PDF is mapped to a type whose open command is set, OpenDocument runs that
        // command's program. The existing "Marvolan.pdf" is passed as its last argument, and no
        // message is shown.
        QVariant type = QString("PdfDocument");
        QVERIFY(SetRegistryValue(RegRoot::ClassesRoot, ".PDF", QString(), type, 1));
        QVariant command = QString("/usr/bin/pdfviewer \"%1\"");
        QVERIFY(SetRegistryValue(RegRoot::ClassesRoot, "PdfDocument\\shell\\open\\command", QString(),
                                 command, 1));
        const int shown = fx.fakes.messages->shown.size();
        OpenDocument("Marvolan.PDF");
        QCOMPARE(fx.fakes.messages->shown.size(), shown);
        QCOMPARE(fx.fakes.processes->calls.last().target, QString("/usr/bin/pdfviewer"));
        QCOMPARE(fx.fakes.processes->calls.last().args.last(), fx.path("Marvolan.pdf"));
    }

    void spellSessionAppliesTheUsersChoices()
    {
        SpellChecker checker(fixtureDictionary());
        QVERIFY(checker.isValid());
        QVERIFY(checker.check("incident"));
        QVERIFY(checker.check("It's"));
        QVERIFY(!checker.check("closd"));

        // Change replaces only the current word, and Change All also replaces later occurrences,
        // including the one in quotes. Ignore skips one occurrence, Ignore All lets the checker
        // accept the word, and the number 42 is never offered.
        SpellSession s(checker, "Teh incident was closd.\nTeh printer, 'closd' and fixd and 42 reprot");
        QVERIFY(s.next());
        QCOMPARE(s.word(), QString("Teh"));
        QVERIFY(s.suggestions().contains("The"));
        s.change("The");
        QVERIFY(s.next());
        QCOMPARE(s.word(), QString("closd"));
        s.changeAll("closed");
        QVERIFY(s.next());
        QCOMPARE(s.word(), QString("Teh"));
        s.ignore();
        QVERIFY(s.next()); // 'closd' was changed by Change All on the way
        QCOMPARE(s.word(), QString("fixd"));
        s.ignoreAll();
        QVERIFY(s.next());
        QCOMPARE(s.word(), QString("reprot"));
        s.change("report");
        QVERIFY(!s.next());
        QCOMPARE(s.text(), QString("The incident was closed.\nTeh printer, 'closed' and fixd and 42 report"));
        QVERIFY(s.changed());
        QVERIFY(checker.check("fixd")); // ignored for the rest of the session

        // An empty text has no words to offer and stays empty.
        SpellSession empty(checker, QString());
        QVERIFY(!empty.next());
        QCOMPARE(empty.text(), QString());
    }

    void missingDictionaryIsReported()
    {
        // A path with no dictionary behind it gives an invalid checker.
        SpellChecker checker(fx.path("nothing/here"));
        QVERIFY(!checker.isValid());
    }
};

MARVOLAN_TEST_MAIN(TestHelpPictures)
#include "test_help_pictures.moc"
