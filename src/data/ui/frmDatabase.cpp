/*
 * The modal window for choosing the main database. It lists the supported providers from the
 * control database, shows the fields the chosen provider needs, checks them and builds a
 * connection. On success it stores the provider, location and connection in the program globals.
 * One instance lives in s_instance: showModal creates it, runs it and schedules it for deletion,
 * so each showing loads its fields afresh. After a failed build the previous connection is kept in
 * m_restore. The Return button, its menu item, Escape and closing the window all go through
 * cmdReturn_Click, which reopens that connection before it lets the window close.
 */
#include "data/ui/frmDatabase.h"

#include "ui_frmDatabase.h"

#include "common/AppGlobals.h"
#include "common/ColorRef.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "data/ui/DatabaseFileDialog.h"
#include "framework/modHelpDocs.h"
#include "framework/modSendEMail.h"
#include "framework/ui/WindowHooks.h"
#include "framework/ui/modFormControls.h"
#include "platform/ui/FixedBorder.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QSqlQuery>
#include <QTimer>

namespace {

// The QPointer clears itself when the window is deleted, so instance and isLoaded treat a deleted
// window as gone.
QPointer<frmDatabase> s_instance;

QString defaultFileChooser(QWidget* parent, const QString& folder)
{
    return chooseDatabaseFile(parent, folder, "MarvolanDB.mdb");
}

frmDatabase::FileChooser& fileChooser()
{
    // Function-local static holding the current chooser. setFileChooser replaces it, and an empty
    // chooser brings back the default.
    static frmDatabase::FileChooser chooser = defaultFileChooser;
    return chooser;
}

bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

} // namespace

frmDatabase::frmDatabase() : ui(std::make_unique<Ui::frmDatabase>())
{
    ui->setupUi(this);
    FixedBorder::apply(this);
    setModal(true);
    ui->mnuD30->setSeparator(true);
    ui->mnuD31->setSeparator(true);

    // currentIndexChanged also fires on changes made from code, which is why LoadFields blocks it
    // while refilling the list.
    connect(ui->cboDataProvider, &QComboBox::currentIndexChanged, this, [this] { cboDataProvider_Click(); });
    connect(ui->cmdBrowse, &QPushButton::clicked, this, &frmDatabase::cmdBrowse_Click);
    connect(ui->cmdBuildConnection, &QPushButton::clicked, this, &frmDatabase::cmdBuildConnection_Click);
    connect(ui->cmdReturn, &QPushButton::clicked, this, &frmDatabase::cmdReturn_Click);
    connect(ui->mnuReturn, &QAction::triggered, this, &frmDatabase::cmdReturn_Click);
    connect(ui->mnuAbout, &QAction::triggered, this, [] { WindowHooks::showAbout(); });
    connect(ui->mnuWeb1, &QAction::triggered, this, [] { OpenLink(gstrWebsite); });
    connect(ui->mnuWeb2, &QAction::triggered, this, [] { OpenLink(gstrWebsite2); });
    connect(ui->mnuSupport, &QAction::triggered, this, [] { gintAnswer = SendSupportEMail({}, {}, {}); });
    // For these fields, eventFilter makes Enter move the focus on and makes a line edit select its
    // text when it gets focus.
    for (QWidget* w : {static_cast<QWidget*>(ui->cboDataProvider), static_cast<QWidget*>(ui->txtDataSource),
                       static_cast<QWidget*>(ui->txtLoginID), static_cast<QWidget*>(ui->txtPassword),
                       static_cast<QWidget*>(ui->txtServer)})
        w->installEventFilter(this);

    Form_Load();
}

frmDatabase::~frmDatabase() = default;

frmDatabase* frmDatabase::instance()
{
    // Created without a parent; unload releases it.
    if (!s_instance)
        s_instance = new frmDatabase; // owned by the unload step
    return s_instance;
}

bool frmDatabase::isLoaded()
{
    return !s_instance.isNull();
}

void frmDatabase::unload()
{
    if (!s_instance)
        return;
    s_instance->hide();
    s_instance->deleteLater();
    // Cleared at once, so the next instance call builds a fresh window even before the deferred
    // deletion has happened.
    s_instance = nullptr;
}

void frmDatabase::showModal()
{
    frmDatabase* frm = instance();
    // Reset so that Escape or closing must pass through cmdReturn_Click again.
    frm->m_closing = false;
    frm->exec();
    unload();
}

void frmDatabase::setFileChooser(FileChooser chooser)
{
    fileChooser() = chooser ? std::move(chooser) : FileChooser(defaultFileChooser);
}

void frmDatabase::Form_Load()
{
    services().feedback->setBusy(true);
    gstrMsgTitle = "Select Database";
    SetupForm(this, 0);
    SetProgramDisplay(this);
    LoadFields();
    services().feedback->setBusy(false);
}

void frmDatabase::LoadFields()
{
    try {
        {
            // The blocker keeps the clear and refill from running cboDataProvider_Click. It ends
            // with this scope, so selecting the stored provider below does run it.
            const QSignalBlocker block(ui->cboDataProvider);
            ui->cboDataProvider->clear();
            if (gdbControl) {
                // Only providers flagged IsSupported are listed, sorted by description, with the
                // ID as item data. Rows with an empty description are skipped. Without a control
                // database the list stays empty.
                QSqlQuery q = gdbControl->query("SELECT ID, Description FROM DataProviders "
                                                "WHERE IsSupported "
                                                "ORDER BY Description");
                while (q.next()) {
                    const QString description = q.value(1).toString();
                    if (!description.isEmpty())
                        ui->cboDataProvider->addItem(description, q.value(0).toInt());
                }
            }
            ui->cboDataProvider->setCurrentIndex(-1);
        }
        // findData gives -1 when the stored provider is not listed, which leaves nothing selected.
        const int stored = ui->cboDataProvider->findData(glngProviderIndex);
        if (stored >= 0)
            ui->cboDataProvider->setCurrentIndex(stored);
        // The fields are filled after the provider is selected, because selecting a different
        // provider clears them.
        ui->txtDataSource->setText(gstrDBLocation);
        ui->txtServer->setText(ParseDBConnect(gstrDBConnect, "Server="));
        ui->txtLoginID->setText(ParseDBConnect(gstrDBConnect, "UID="));
        // The password is never filled from the stored connection.
        ui->txtPassword->clear();
        // With exactly one provider, that provider is selected (which also runs
        // cboDataProvider_Click) and the list and its label are hidden.
        const bool single = ui->cboDataProvider->count() == 1;
        if (single)
            ui->cboDataProvider->setCurrentIndex(0);
        ui->cboDataProvider->setVisible(!single);
        ui->lblDataProvider->setVisible(!single);
    } catch (const AppError& e) {
        ReportUnexpectedError(objectName() + ":LoadFields", e);
    }
}

int frmDatabase::selectedProvider() const
{
    const int index = ui->cboDataProvider->currentIndex();
    // No selection maps to 0, which the handlers treat as "no provider".
    return index < 0 ? 0 : ui->cboDataProvider->itemData(index).toInt();
}

void frmDatabase::cboDataProvider_Click()
{
    const int provider = selectedProvider();
    if (provider == 0)
        return;
    if (provider != m_provider) {
        ui->txtDataSource->clear();
        ui->txtLoginID->clear();
        ui->txtPassword->clear();
        ui->txtServer->clear();
    }
    m_provider = provider;
    // m_provider is set before the support check, so choosing the same rejected provider again
    // does not clear the fields a second time.
    if (!modDatabase::providerSupported(provider)) {
        msgService().msgBox(
            "The selected Database Type is not currently supported\nPlease make another selection",
            Mb::OKOnly | Mb::Information, gstrMsgTitle);
        const QSignalBlocker block(ui->cboDataProvider);
        ui->cboDataProvider->setCurrentIndex(-1);
        return;
    }
    // For Jet the login field takes the highlight color, the server hides and Browse shows. Oracle
    // hides the data source.
    const bool jet = provider == ProviderIndex::Jet351 || provider == ProviderIndex::Jet40;
    QPalette pal = ui->txtLoginID->palette();
    pal.setColor(QPalette::Base, ColorRef::toColor(jet ? glngHighlightColor : glngEditColor));
    ui->txtLoginID->setPalette(pal);
    ui->lblDataSource->setVisible(provider != ProviderIndex::Oracle);
    ui->txtDataSource->setVisible(provider != ProviderIndex::Oracle);
    ui->lblServer->setVisible(!jet);
    ui->txtServer->setVisible(!jet);
    ui->cmdBrowse->setVisible(jet);
}

void frmDatabase::cmdBrowse_Click()
{
    // A cancelled dialog returns an empty path, which clears the data source field.
    ui->txtDataSource->setText(GetDirectory());
    ui->txtDataSource->setFocus();
    update();
}

QString frmDatabase::GetDirectory()
{
    // The dialog never changes the program's current directory; it is put back all the same.
    const QString current = QDir::currentPath();
    // The chooser gets the stored location gstrDBLocation as its folder, not the text in the
    // field.
    const QString chosen = fileChooser()(this, gstrDBLocation);
    QDir::setCurrent(current);
    return chosen;
}

void frmDatabase::focusProviderOrSource()
{
    if (ui->cboDataProvider->isVisible())
        ui->cboDataProvider->setFocus();
    else
        ui->txtDataSource->setFocus();
}

void frmDatabase::cmdBuildConnection_Click()
{
    // The checks run in order: provider, server for SQL Server, data source for Jet and MySQL,
    // then folder for Jet. The first failure shows its message, focuses the field and stops.
    const int provider = selectedProvider();
    if (provider == 0) {
        msgService().msgBox("You must select a Provider Name", Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
        ui->cboDataProvider->setFocus();
        return;
    }
    if (provider == ProviderIndex::SqlServer && isBlank(ui->txtServer->text())) {
        msgService().msgBox("You must enter a SQL Server Name", Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
        ui->txtServer->setFocus();
        return;
    }
    if ((provider == ProviderIndex::Jet351 || provider == ProviderIndex::Jet40 ||
         provider == ProviderIndex::MySQL) &&
        isBlank(ui->txtDataSource->text())) {
        msgService().msgBox("You must enter a Datasource", Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
        ui->txtDataSource->setFocus();
        return;
    }
    // A folder is never a database: say so before anything is stored or opened.
    if ((provider == ProviderIndex::Jet351 || provider == ProviderIndex::Jet40) &&
        QFileInfo(ui->txtDataSource->text()).isDir()) {
        msgService().msgBox("'" + ui->txtDataSource->text() + "' is a folder, not a database file." + "\n" +
                                "Please choose a database file",
                            Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
        ui->txtDataSource->setFocus();
        return;
    }
    // If BuildConnection returns nonzero, gstrDBConnect is put back and also kept in m_restore, so
    // leaving the window reopens it.
    const QString previous = gstrDBConnect;
    QString dataSource = ui->txtDataSource->text();
    QString password = ui->txtPassword->text();
    QString server = ui->txtServer->text();
    QString loginId = ui->txtLoginID->text();
    if (BuildConnection(provider, dataSource, password, server, loginId) != 0) {
        gstrDBConnect = previous;
        m_restore = previous;
        focusProviderOrSource();
        return;
    }
    // On success there is nothing to restore. The location and provider globals take the new
    // values, and the window closes through cmdReturn_Click.
    m_restore.clear();
    gstrDBLocation = dataSource;
    glngProviderIndex = provider;
    cmdReturn_Click();
}

void frmDatabase::cmdReturn_Click()
{
    // A pending restore reopens the previous main database. If that fails, the window stays open.
    if (!m_restore.isEmpty()) {
        gstrDBConnect = m_restore;
        if (OpenMainDatabase() != 0) {
            msgService().msgBox("You must specify a valid database location", Mb::OKOnly | Mb::Exclamation,
                                gstrAppTitle);
            focusProviderOrSource();
            return;
        }
        m_restore.clear();
    }
    services().feedback->setBusy(false);
    // m_closing lets closeEvent and reject pass. done ends exec, after which showModal unloads the
    // window.
    m_closing = true;
    done(QDialog::Rejected);
}

void frmDatabase::closeEvent(QCloseEvent* e)
{
    if (!m_closing)
        cmdReturn_Click();
    // A close that cmdReturn_Click refused leaves m_closing false, so the event is ignored and the
    // window stays open.
    if (m_closing)
        e->accept();
    else
        e->ignore();
}

void frmDatabase::reject()
{
    // Escape arrives here. Once m_closing is set the base reject runs; otherwise cmdReturn_Click
    // decides.
    if (m_closing) {
        QDialog::reject();
        return;
    }
    cmdReturn_Click();
}

bool frmDatabase::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            focusNextChild(); // Enter moves on like Tab
            // Returning true consumes the key, so it never reaches the dialog as a default-button
            // press.
            return true;
        }
    } else if (event->type() == QEvent::FocusIn) {
        // selectAll is queued on a zero timer, so it runs after the focus-in handling has
        // finished.
        if (auto* edit = qobject_cast<QLineEdit*>(watched))
            QTimer::singleShot(0, edit, &QLineEdit::selectAll);
    }
    return QDialog::eventFilter(watched, event);
}
