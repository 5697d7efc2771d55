// Draws the incident window with the demo data, on each tab and in New, into PNG files.
#include "data/DatabaseSetup.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "incidents/ui/frmMarvolan.h"
#include "mainwindow/modUser.h"
#include "startup/Module1.h"
#include "support/TestFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTabWidget>

int main(int argc, char** argv)
{
    TestFixture::prepareProcessEnvironment();
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(".");
    TestFixture fx;
    fx.setUp();
    const QString connect = DatabaseSetup::sqliteConnectString(fx.path("MarvolanDB.mdb"));
    DatabaseSetup::createMainDatabase(connect, "Marvolan");
    DatabaseSetup::loadDemoData(connect, "demo-password");
    DatabaseSetup::ControlOptions options;
    options.providerIndex = 2;
    options.dbConnect = connect;
    DatabaseSetup::createControlDatabase(fx.path("Marvolan.CFG"), options);
    OpenControlDatabase();
    gstrDBConnect = connect;
    gcnDatabase = DbConnection::open(connect);
    glngLockedColor = 0xE6D8C1;
    glngEditColor = 0xFFFFFF;
    glngHighlightColor = 0xC0FFFF;
    gstrAppTitle = "Marvolan";
    gstrOpenFilter = " WHERE  Status <> 3 ";
    gstrClosedFilter = " WHERE  Status = 3 ";
    glngUserID = 1;
    gintUserType = 2;

    frmMarvolan* w = frmMarvolan::instance();
    w->show();
    w->mnuView_Click(3);
    auto shot = [&](const QString& name) {
        for (int i = 0; i < 5; ++i)
            app.processEvents();
        w->grab().save(out + "/" + name + ".png");
    };
    shot("incident-details");
    auto* tabs = w->findChild<QTabWidget*>("SSTab1");
    tabs->setCurrentIndex(1);
    shot("history");
    tabs->setCurrentIndex(2);
    shot("contact");
    tabs->setCurrentIndex(0);
    w->RecordData(3);
    w->mnuModify_Click();
    shot("modify");
    fx.fakes.messages->answers << Mb::Yes;
    w->mnuCancel_Click();
    w->mnuNew_Click();
    shot("new");
    frmMarvolan::unload();
    app.processEvents();
    gcnDatabase->close();
    fx.tearDown();
    return 0;
}
