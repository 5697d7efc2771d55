/*
 * Walks a text for misspelled words, keeping a cursor that next advances and that change moves
 * past any replacement. A word is a run of letters, apostrophes and digits, trimmed of apostrophes
 * at its edges. A run holding any digit is skipped. Change All pairs are applied silently when
 * their word comes up again, before the checker sees it.
 */
#include "framework/SpellSession.h"

#include <algorithm>

namespace {
bool isWordChar(QChar c)
{
    return c.isLetter() || c == '\'';
}
} // namespace

SpellSession::SpellSession(SpellChecker& checker, const QString& text) : m_checker(checker), m_text(text) {}

bool SpellSession::next()
{
    while (m_pos < m_text.size()) {
        while (m_pos < m_text.size() && !isWordChar(m_text.at(m_pos)))
            ++m_pos;
        const qsizetype start = m_pos;
        // Digits join the run so that "abc123" is skipped whole rather than checked as "abc".
        while (m_pos < m_text.size() && (isWordChar(m_text.at(m_pos)) || m_text.at(m_pos).isDigit()))
            ++m_pos;
        QString word = m_text.mid(start, m_pos - start);
        // Quotes around a word are no part of it.
        qsizetype lead = 0;
        while (lead < word.size() && word.at(lead) == '\'')
            ++lead;
        while (word.endsWith('\''))
            word.chop(1);
        // For "'hello'", lead is 1 and the word is "hello", starting at start + 1.
        word = word.mid(lead);
        if (word.isEmpty() || std::any_of(word.begin(), word.end(), [](QChar c) { return c.isDigit(); }))
            continue;
        const auto replacement = m_changeAll.constFind(word);
        if (replacement != m_changeAll.constEnd()) {
            m_text.replace(start + lead, word.size(), *replacement);
            // The cursor moves past the inserted text, so a replacement that contains the word is
            // not replaced again.
            m_pos = start + lead + replacement->size();
            m_changed = true;
            continue;
        }
        if (!m_checker.check(word)) {
            m_start = start + lead;
            m_word = word;
            // The cursor already sits past the word. A later change moves it by the replacement's
            // length instead.
            m_pos = m_start + word.size();
            return true;
        }
    }
    m_start = -1;
    m_word.clear();
    return false;
}

void SpellSession::change(const QString& replacement)
{
    if (m_start < 0)
        return;
    if (replacement != m_word) {
        m_text.replace(m_start, m_word.size(), replacement);
        m_changed = true;
    }
    // An unchanged replacement still moves the cursor past the word.
    m_pos = m_start + replacement.size();
}

void SpellSession::changeAll(const QString& replacement)
{
    if (m_start < 0)
        return;
    m_changeAll.insert(m_word, replacement);
    change(replacement);
}

void SpellSession::ignore() {}

void SpellSession::ignoreAll()
{
    if (m_start >= 0)
        m_checker.ignoreAlways(m_word);
}
