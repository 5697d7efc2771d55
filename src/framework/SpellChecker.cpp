/*
 * Wraps a Hunspell dictionary loaded from a stem's .aff and .dic files, converting words between
 * QString and the dictionary's own encoding. It also keeps a process-wide dictionary stem that
 * reset restores to the default. A checker whose files cannot be read has no Hunspell: it accepts
 * every word, suggests nothing and ignores nothing.
 */
#include "framework/SpellChecker.h"

#include "common/ModuleRegistry.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <hunspell/hunspell.hxx>

namespace {
const char* const kDefaultDictionary = "/usr/share/hunspell/en_US";
QString& dictionaryStemSetting()
{
    // A function-local static, created with the default stem on first use and shared by
    // dictionary, setDictionary and reset.
    static QString stem = QString::fromLatin1(kDefaultDictionary);
    return stem;
}
} // namespace

SpellChecker::SpellChecker(const QString& stem) : m_stem(stem)
{
    const QString aff = stem + ".aff";
    const QString dic = stem + ".dic";
    if (!QFileInfo(aff).isReadable() || !QFileInfo(dic).isReadable())
        return;
    m_hunspell =
        std::make_unique<Hunspell>(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
    const QString encoding = QString::fromStdString(m_hunspell->get_dict_encoding());
    // Only a dictionary that declares UTF-8, in any letter case, gets UTF-8 words. Every other
    // encoding is handled as Latin-1 by encodeWord and decodeWord.
    m_utf8 = encoding.compare("UTF-8", Qt::CaseInsensitive) == 0;
}

SpellChecker::~SpellChecker() = default;

namespace {
std::string encodeWord(const QString& word, bool utf8)
{
    return utf8 ? word.toStdString() : word.toLatin1().toStdString();
}
QString decodeWord(const std::string& word, bool utf8)
{
    return utf8 ? QString::fromStdString(word) : QString::fromLatin1(word.c_str());
}
} // namespace

bool SpellChecker::check(const QString& word) const
{
    if (!m_hunspell)
        return true;
    return m_hunspell->spell(encodeWord(word, m_utf8));
}

QStringList SpellChecker::suggest(const QString& word) const
{
    QStringList out;
    if (!m_hunspell)
        return out;
    for (const std::string& s : m_hunspell->suggest(encodeWord(word, m_utf8)))
        out << decodeWord(s, m_utf8);
    return out;
}

void SpellChecker::ignoreAlways(const QString& word)
{
    if (m_hunspell)
        m_hunspell->add(encodeWord(word, m_utf8));
}

QString SpellChecker::dictionary()
{
    return dictionaryStemSetting();
}
void SpellChecker::setDictionary(const QString& stem)
{
    dictionaryStemSetting() = stem;
}
void SpellChecker::reset()
{
    dictionaryStemSetting() = QString::fromLatin1(kDefaultDictionary);
}

MARVOLAN_REGISTER_RESET(SpellChecker::reset)
