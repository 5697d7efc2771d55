#pragma once

#include "framework/SpellChecker.h"

#include <QHash>
#include <QString>

// One spell check over a text: finds the misspelled words in turn and applies the user's choices.
// The text is only changed by Change and Change All.
class SpellSession
{
public:
    SpellSession(SpellChecker& checker, const QString& text);

    // Moves to the next misspelled word from the current place; false when there is none left.
    bool next();
    QString word() const { return m_word; }
    qsizetype wordStart() const { return m_start; }
    QStringList suggestions() const { return m_checker.suggest(m_word); }

    void change(const QString& replacement);
    void changeAll(const QString& replacement);
    void ignore();
    void ignoreAll();

    QString text() const { return m_text; }
    bool changed() const { return m_changed; }

private:
    SpellChecker& m_checker;
    QString m_text;
    qsizetype m_pos = 0;
    qsizetype m_start = -1;
    QString m_word;
    QHash<QString, QString> m_changeAll;
    bool m_changed = false;
};
