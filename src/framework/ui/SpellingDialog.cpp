/*
 * Walks a spelling session one misspelled word at a time in a modal dialog. run() asks the session
 * for its first word, fills the dialog through showNext() and enters the dialog's loop. Each of
 * the four buttons hands the Change To text or an ignore to the session, then asks it for the next
 * word. The dialog is accepted when next() finds none, which ends run()'s exec(). A process-wide
 * hook, empty unless set, is called after each word is shown.
 */
#include "framework/ui/SpellingDialog.h"

#include "framework/SpellSession.h"
#include "ui_SpellingDialog.h"

#include <QTimer>

SpellingDialog::SpellingDialog(SpellSession& session, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::SpellingDialog>()), m_session(session)
{
    ui->setupUi(this);
    connect(ui->cmdChange, &QPushButton::clicked, this, &SpellingDialog::change);
    connect(ui->cmdChangeAll, &QPushButton::clicked, this, &SpellingDialog::changeAll);
    connect(ui->cmdIgnore, &QPushButton::clicked, this, &SpellingDialog::ignore);
    connect(ui->cmdIgnoreAll, &QPushButton::clicked, this, &SpellingDialog::ignoreAll);
    // Cancel only rejects the dialog; whatever the session already changed stays changed.
    connect(ui->cmdCancel, &QPushButton::clicked, this, &SpellingDialog::reject);
    // Picking a suggestion copies it into the Change To box, so Change writes the highlighted
    // suggestion.
    connect(ui->lstSuggestions, &QListWidget::currentTextChanged, ui->txtChangeTo, &QLineEdit::setText);
    connect(ui->lstSuggestions, &QListWidget::itemDoubleClicked, this, &SpellingDialog::change);
}

SpellingDialog::~SpellingDialog() = default;

std::function<void(SpellingDialog&)>& SpellingDialog::onShowWord()
{
    // One function object shared by every dialog, empty until something assigns it.
    static std::function<void(SpellingDialog&)> hook;
    return hook;
}

QString SpellingDialog::currentWord() const
{
    return m_session.word();
}
void SpellingDialog::setChangeTo(const QString& text)
{
    ui->txtChangeTo->setText(text);
}

bool SpellingDialog::run()
{
    // No misspelled word at all: the dialog is never shown.
    if (!m_session.next())
        return false;
    showNext();
    exec();
    return true;
}

bool SpellingDialog::showNext()
{
    // With no word pending and none left, the dialog closes instead of showing an empty word.
    if (m_session.word().isEmpty() && !m_session.next()) {
        accept();
        return false;
    }
    ui->txtNotFound->setText(m_session.word());
    ui->lstSuggestions->clear();
    const QStringList suggestions = m_session.suggestions();
    ui->lstSuggestions->addItems(suggestions);
    // The box starts on the first suggestion, or on the word itself when there are none, so a
    // Change with no edit leaves the word as it was.
    ui->txtChangeTo->setText(suggestions.isEmpty() ? m_session.word() : suggestions.first());
    if (!suggestions.isEmpty())
        ui->lstSuggestions->setCurrentRow(0);
    ui->txtChangeTo->setFocus();
    ui->txtChangeTo->selectAll();
    // The hook runs on a zero-delay timer so that it acts once the dialog's loop is running. It is
    // tested again inside the timer because it may have been cleared in the meantime.
    if (onShowWord()) {
        // Let the dialog open first, as a user would see it.
        QTimer::singleShot(0, this, [this] {
            if (onShowWord())
                onShowWord()(*this);
        });
    }
    return true;
}

void SpellingDialog::change()
{
    // The session takes the change first; next() then moves it on, and only a false ends the
    // dialog.
    m_session.change(ui->txtChangeTo->text());
    if (m_session.next())
        showNext();
    else
        accept();
}

void SpellingDialog::changeAll()
{
    m_session.changeAll(ui->txtChangeTo->text());
    if (m_session.next())
        showNext();
    else
        accept();
}

void SpellingDialog::ignore()
{
    m_session.ignore();
    if (m_session.next())
        showNext();
    else
        accept();
}

void SpellingDialog::ignoreAll()
{
    m_session.ignoreAll();
    if (m_session.next())
        showNext();
    else
        accept();
}
