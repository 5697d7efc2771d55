#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class Hunspell;

// Words checked against a Hunspell dictionary (stem.aff and stem.dic). Words the user chose to ignore
// for the session are accepted as well.
class SpellChecker
{
public:
    explicit SpellChecker(const QString& dictionaryStem);
    ~SpellChecker();
    SpellChecker(const SpellChecker&) = delete;
    SpellChecker& operator=(const SpellChecker&) = delete;

    // False when the dictionary files are missing or unreadable.
    bool isValid() const { return m_hunspell != nullptr; }
    QString dictionaryStem() const { return m_stem; }
    bool check(const QString& word) const;
    QStringList suggest(const QString& word) const;
    void ignoreAlways(const QString& word);

    // The dictionary used by the spell check (the desktop's en_US unless set otherwise).
    static QString dictionary();
    static void setDictionary(const QString& stem);
    static void reset();

private:
    QString m_stem;
    std::unique_ptr<Hunspell> m_hunspell;
    bool m_utf8 = true;
};
