#include "framework/ui/SearchScreen.h"

#include <QThread>

#include "common/Services.h"
#include "framework/modSearch.h"
#include "framework/ui/FormHelpers.h"
#include "framework/ui/modFormControls.h"
#include "ui_SearchScreen.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QStyle>

QPointer<SearchScreen> SearchScreen::s_instance;

SearchScreen* SearchScreen::instance()
{
    if (!s_instance)
        s_instance = new SearchScreen();
    return s_instance;
}

bool SearchScreen::isLoaded()
{
    return !s_instance.isNull();
}

SearchScreen::SearchScreen(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::SearchScreen>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(size());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(pal);
    move(3480 / 15, 1320 / 15);

    m_captions[0] = ui->SearchLabel_0;
    m_captions[1] = ui->SearchLabel_1;
    m_captions[2] = ui->SearchLabel_2;
    m_options[0] = ui->cmdOption_0;
    m_options[1] = ui->cmdOption_1;
    m_options[2] = ui->cmdOption_2;
    const QIcon find = style()->standardIcon(QStyle::SP_FileDialogContentsView);
    for (int i = 0; i < 3; ++i) {
        // A long caption ("Search for Purchase Order Number") takes a second line beside its button.
        const QRect button = m_options[i]->geometry();
        m_captions[i]->setWordWrap(true);
        m_captions[i]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_captions[i]->setGeometry(m_captions[i]->x(), button.y(), m_captions[i]->width(), button.height());
        m_options[i]->setIcon(find);
        m_options[i]->setAutoDefault(false);
        m_options[i]->installEventFilter(this);
        connect(m_options[i], &QPushButton::clicked, this, [this, i] { optionPressed(i); });
    }
    ui->cmdReturn->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    ui->cmdReturn->setAutoDefault(false);
    ui->cmdReturn->installEventFilter(this);
    connect(ui->cmdReturn, &QPushButton::clicked, this, &SearchScreen::cancelPressed);
    ui->SearchText->installEventFilter(this);

    // Panel 1 of the status line spans the dialog.
    auto* panel = new QLabel(ui->StatusBar1);
    panel->setObjectName("Panel1");
    panel->setMinimumWidth(5040 / 15);
    // The status line's own regular face, as in every window: the dialog's bold one clips the hints.
    QFont plain = panel->font();
    plain.setBold(false);
    plain.setPointSizeF(8);
    panel->setFont(plain);
    ui->StatusBar1->addWidget(panel, 1);
    ui->StatusBar1->setSizeGripEnabled(false);
}

SearchScreen::~SearchScreen() = default;

void SearchScreen::setOptionCaption(int index, const QString& caption)
{
    if (index >= 0 && index < 3)
        m_captions[index]->setText(caption);
}

QString SearchScreen::optionCaption(int index) const
{
    return index >= 0 && index < 3 ? m_captions[index]->text() : QString();
}

QPushButton* SearchScreen::optionButton(int index) const
{
    return index >= 0 && index < 3 ? m_options[index] : nullptr;
}
QPushButton* SearchScreen::cancelButton() const
{
    return ui->cmdReturn;
}
QString SearchScreen::typedText() const
{
    return ui->SearchText->text();
}
void SearchScreen::setTypedText(const QString& text)
{
    ui->SearchText->setText(text);
}

int SearchScreen::exec()
{
    m_unloading = false;
    m_execLevel = QThread::currentThread()->loopLevel() + 1;
    const int result = QDialog::exec();
    m_execLevel = 0;
    return result;
}

void SearchScreen::done(int result)
{
    // The status pause while the dialog is being shown lets queued keys and clicks run before the dialog's
    // own loop exists; ending it then would leave the loop waiting on a hidden dialog. Finish once it runs.
    if (m_execLevel > 0 && QThread::currentThread()->loopLevel() < m_execLevel) {
        QMetaObject::invokeMethod(
            this, [this, result] { done(result); }, Qt::QueuedConnection);
        return;
    }
    QDialog::done(result);
}

void SearchScreen::activate()
{
    gstrSearchText.clear();
    for (int i = 0; i < 3; ++i) {
        const bool shown = !m_captions[i]->text().isEmpty();
        m_captions[i]->setVisible(shown);
        m_options[i]->setVisible(shown);
    }
    // Focus (and the status text it shows, with its pause) once the dialog's loop runs, not inside show().
    QMetaObject::invokeMethod(
        this, [this] { ui->SearchText->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
}

bool SearchScreen::event(QEvent* e)
{
    if (e->type() == QEvent::Show) {
        activate();
    } else if (e->type() == QEvent::WindowDeactivate && isVisible() && !m_unloading) {
        // Leaving the dialog for another window hands back no search.
        gstrSearchText.clear();
        services().feedback->setBusy(false);
    }
    return QDialog::event(e);
}

bool SearchScreen::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == ui->SearchText) {
        if (e->type() == QEvent::FocusIn) {
            SelectFieldText();
            ShowStatus(this, QString("Enter search argument described under 'Search Option'"));
        } else if (e->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent*>(e)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                ShowStatus(this, QString());
        } else if (e->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(e);
            int keyAscii = 0;
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                keyAscii = 13;
            else if (key->key() == Qt::Key_Backspace)
                keyAscii = 8;
            if (keyAscii != 0) {
                HandleKeyPress(keyAscii, ui->SearchText);
                if (keyAscii == 0)
                    return true;
            }
        }
    } else if (e->type() == QEvent::KeyPress) {
        // Enter presses the focused button, as Enter in the text box leads straight to the options.
        const int key = static_cast<QKeyEvent*>(e)->key();
        auto* button = qobject_cast<QPushButton*>(watched);
        if (button && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            button->click();
            return true;
        }
    } else if (e->type() == QEvent::FocusIn) {
        if (watched == ui->cmdReturn)
            ShowStatus(this, QString("Cancel Search"));
        else
            ShowStatus(this, QString("Locate the specified record"));
    }
    return QDialog::eventFilter(watched, e);
}

void SearchScreen::optionPressed(int index)
{
    gintSearchOption = static_cast<short>(index);
    services().pauser->processEvents();
    gstrSearchText = searchTextOf(ui->SearchText->text());
    services().pauser->processEvents();
    unload();
}

void SearchScreen::cancelPressed()
{
    gstrSearchText.clear();
    m_unloading = true; // hiding is no change of the active window worth a reply
    QDialog::reject();
}

void SearchScreen::unload()
{
    m_unloading = true;
    QDialog::accept();
    if (s_instance == this)
        s_instance.clear();
    deleteLater();
}

void SearchScreen::reject()
{
    // Escape and the close box: as Cancel, then the dialog is unloaded.
    if (m_unloading)
        return;
    gstrSearchText.clear();
    unload();
}

void SearchScreen::closeEvent(QCloseEvent* e)
{
    if (!m_unloading) {
        gstrSearchText.clear();
        unload();
    }
    e->accept();
}
