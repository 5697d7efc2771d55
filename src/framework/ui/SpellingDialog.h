#pragma once

#include <QDialog>
#include <functional>
#include <memory>

namespace Ui {
class SpellingDialog;
}
class SpellSession;

// The spelling dialog: shows each misspelled word of a session with its suggestions and applies Change,
// Change All, Ignore, Ignore All; Cancel stops and keeps the changes made so far.
class SpellingDialog : public QDialog
{
    Q_OBJECT

public:
    SpellingDialog(SpellSession& session, QWidget* parent = nullptr);
    ~SpellingDialog() override;

    // Runs the session to its end; false when no misspelled word was found at all.
    bool run();
    QString currentWord() const;
    void setChangeTo(const QString& text);
    // For the tests: called each time a word is shown, while the dialog is open.
    static std::function<void(SpellingDialog&)>& onShowWord();

public slots:
    void change();
    void changeAll();
    void ignore();
    void ignoreAll();

private:
    bool showNext();

    std::unique_ptr<Ui::SpellingDialog> ui;
    SpellSession& m_session;
};
