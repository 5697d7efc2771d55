// Draws the incident window with the demo data, on each tab and in New, and its two dialogs into PNG files.
#include "common/AppGlobals.h"
#include "incidents/IncidentDb.h"
#include "incidents/ui/frmMarvolan.h"
#include "incidents/ui/frmNewInfo.h"
#include "incidents/ui/frmSelectProject.h"
#include "support/TestFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTabWidget>

int main(int argc, char** argv)
{
    // Called before the QApplication is constructed.
    TestFixture::prepareProcessEnvironment();
    QApplication app(argc, argv);
    // Images go to the folder given as the first argument, or to the current folder.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(".");
    TestFixture fx;
    fx.setUp();
    IncidentDb db;
    // A demo password makes IncidentDb load the demo data instead of the reference rows.
    db.create(IncidentDb::SQLite, fx, "demo-password");
    gstrAppTitle = "Marvolan";

    frmMarvolan* w = frmMarvolan::instance();
    w->show();
    w->mnuView_Click(3);
    auto shot = [&](const QString& name) {
        // Several passes of the event loop let layout and painting settle before the grab.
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
    // Each queued Yes answers the confirmation that Cancel asks, so the window drops the edit and
    // returns to browsing.
    fx.fakes.messages->answers << Mb::Yes;
    w->mnuCancel_Click();
    w->mnuNew_Click();
    shot("new");
    fx.fakes.messages->answers << Mb::Yes;
    w->mnuCancel_Click();

    // Each hook receives its dialog, shows it, draws it to a file and hides it again.
    auto grabDialog = [&](QWidget& d, const QString& name) {
        d.show();
        for (int i = 0; i < 5; ++i)
            app.processEvents();
        d.grab().save(out + "/" + name + ".png");
        d.hide();
    };
    frmNewInfo::setShowHook([&](frmNewInfo& n) { grabDialog(n, "new-incident-notice"); });
    frmNewInfo::showNotice(3, w);
    frmSelectProject::setShowHook([&](frmSelectProject& d) { grabDialog(d, "select-project"); });
    frmSelectProject::choose("WHERE ", w);
    // The hooks capture grabDialog by reference, so they are cleared before it goes out of scope.
    frmNewInfo::setShowHook({});
    frmSelectProject::setShowHook({});
    frmMarvolan::unload();
    app.processEvents();
    db.drop();
    fx.tearDown();
    return 0;
}
