/*
 * Builds and shows the about box as a single window held in a file-level pointer. instance creates
 * and fills it on first use, and unload clears the pointer and schedules deletion, so the next
 * call builds a fresh box. Closing by the close box or Escape goes through O K, which unloads. The
 * close event is accepted only once unload has marked the box.
 */
#include "mainwindow/ui/frmAbout.h"

#include "BuildInfo.h"
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/CommonUtilities.h"
#include "common/modShellUtl.h"
#include "data/modDatabase.h"
#include "mainwindow/AboutText.h"
#include "mainwindow/SystemInfoTool.h"
#include "mainwindow/ui/MainMenu.h"
#include "platform/ui/FixedBorder.h"
#include "ui_frmAbout.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

namespace {
// Set by instance and cleared by unload or the destructor; null means the box is not loaded.
frmAbout* s_about = nullptr;
}

frmAbout::frmAbout() : ui(new Ui::frmAbout)
{
    ui->setupUi(this);
    // The second picture gets a white background through its palette.
    QPalette pal = ui->Picture2->palette();
    pal.setColor(QPalette::Window, Qt::white);
    ui->Picture2->setPalette(pal);
    connect(ui->cmdOkay, &QPushButton::clicked, this, &frmAbout::cmdOkay_Click);
    connect(ui->cmdEULA, &QPushButton::clicked, this, &frmAbout::cmdEULA_Click);
    connect(ui->cmdSystem, &QPushButton::clicked, this, &frmAbout::cmdSystem_Click);
    // Enter presses the focused button, and O K while a text box has the focus; Escape closes the box like O
    // K.
    ui->cmdOkay->setAutoDefault(true);
    ui->cmdEULA->setAutoDefault(true);
    ui->cmdSystem->setAutoDefault(true);
    ui->cmdOkay->setDefault(true);
    FixedBorder::apply(this, QSize(600, 380));
}

frmAbout::~frmAbout()
{
    // Clears the pointer only while it still points here, since unload clears it first and a newer
    // box may already be registered.
    if (s_about == this)
        s_about = nullptr;
}

frmAbout* frmAbout::instance()
{
    if (!s_about) {
        s_about = new frmAbout; // owned by the unload below, like every single-instance window
        s_about->Form_Load();
    }
    return s_about;
}

bool frmAbout::isLoaded()
{
    return s_about != nullptr;
}

void frmAbout::unload()
{
    if (!s_about)
        return;
    frmAbout* box = s_about;
    // Clearing the pointer before the deferred delete makes isLoaded false at once, so instance
    // builds a new box while this one is freed after the current event.
    s_about = nullptr;
    // Marks the box so a later close event is accepted instead of being routed back to O K.
    box->m_unloading = true;
    box->hide();
    box->deleteLater();
}

void frmAbout::showModeless()
{
    frmAbout* box = instance();
    box->setModal(false);
    box->show();
    box->raise();
    box->activateWindow();
}

void frmAbout::showModal()
{
    frmAbout* box = instance();
    box->exec();
}

void frmAbout::Form_Load()
{
    // Centres the box on the primary screen's free area: a 600-wide box on a 1920-wide area
    // starting at x 0 goes to x 660.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    move(screen.x() + (screen.width() - width()) / 2, screen.y() + (screen.height() - height()) / 2);
    setWindowTitle("About " + gstrAppTitle);
    try {
        ui->Picture1->setPixmap(MainMenu::instance()->windowIcon().pixmap(48, 48));
        const QString version =
            AboutText::versionText(MARVOLAN_VERSION_MAJOR, MARVOLAN_VERSION_MINOR, MARVOLAN_VERSION_PATCH);
        ui->txtAbout->setPlainText(
            AboutText::aboutLines(gstrEXEName, gstrAppTitle, version, gstrExeDate, gstrDBVersion,
                                  AboutText::databaseShown(gstrDBConnect, gstrDBLocation)));
        // ParseCompanyName fills gstrCompanyParts, whose entries 1 to 5 are read below.
        ParseCompanyName(QStringLiteral(MARVOLAN_COMPANY));
        QStringList parts;
        for (int i = 1; i <= 5; ++i)
            parts << gstrCompanyParts[i];
        ui->txtCopyright->setPlainText(AboutText::copyrightLines(QStringLiteral(MARVOLAN_COPYRIGHT), parts));
        ui->lblWarning->setText(AboutText::warningText());
        // The agreement button shows only when License.txt sits in the program folder.
        ui->cmdEULA->setVisible(QFile::exists(gstrAppPath + "License.txt"));
    } catch (const AppError& e) {
        // What was filled stays; the box shows without the rest.
        WriteLog("frmAbout: box not filled completely (" + e.text + ")");
    }
}

void frmAbout::cmdOkay_Click()
{
    unload();
}

void frmAbout::cmdEULA_Click()
{
    // gintAnswer gets -1 when the file opened and 0 when it did not.
    gintAnswer = OpenWithAssociation("TXT", gstrAppPath + "License.txt", 1) ? -1 : 0;
}

void frmAbout::cmdSystem_Click()
{
    StartSysInfo();
}

void frmAbout::StartSysInfo()
{
    SystemInfoTool::StartSysInfo();
}

void frmAbout::closeEvent(QCloseEvent* e)
{
    // Once unload has run, the close goes through; otherwise it is refused and turned into O K,
    // which unloads.
    if (m_unloading) {
        e->accept();
        return;
    }
    e->ignore();
    cmdOkay_Click();
}

// Escape closes the box as O K does.
void frmAbout::reject()
{
    cmdOkay_Click();
}
