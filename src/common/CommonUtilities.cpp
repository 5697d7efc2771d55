/*
 * Reads a program file's version block into the shared gvarVersionInfo table, turns version text
 * into a number or into the major.MM.NNNN form, reads and writes registry values through
 * RegistryStore, and keeps per-user INI settings. It also splits delimited text, formats dates
 * through DateText and breaks the build's company text into gstrCompanyKey and gstrCompanyParts.
 * Results and messages pass through the shared gstrMessage and gintAnswer of CommonRoutines. reset
 * clears this module's globals and is registered with ModuleRegistry, so resetAll reaches it.
 */
#include "common/CommonUtilities.h"

#include "BuildInfo.h"
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/DateText.h"
#include "common/ModuleRegistry.h"
#include "common/Services.h"
#include "platform/RegistryStore.h"
#include "platform/VersionBlock.h"

#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

// Filled by ReadVersionInfo in kVersionItems order; an item the block lacks keeps its own name as
// its value.
QString gvarVersionInfo[9];
QString gstrCompanyKey;
// ParseCompanyName fills only entries 1 to 5; entry 0 is cleared but never set.
QString gstrCompanyParts[6];

namespace {

// Read buffer sizes in bytes: a text's UTF-8 size plus one closing NUL must fit, or the value
// counts as unreadable.
constexpr qsizetype kValueBufferBytes = 1024;
constexpr qsizetype kQueryBufferBytes = 256;

const char* const kVersionItems[9] = {"CompanyName",  "FileDescription", "FileVersion",
                                      "InternalName", "LegalCopyright",  "OriginalFileName",
                                      "ProductName",  "ProductVersion",  "OLESelfRegister"};

// The leading digits of a text as a number (0 when it has none).
qint64 leadingNumber(const QString& text)
{
    // Example: " 12abc" gives 12, "-3" gives -3, and "abc" or "" gives 0.
    static const QRegularExpression re(R"(^\s*([+-]?\d+))");
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

// Example: "%TEMP%\x" with TEMP set to "C:\T" gives "C:\T\x", while "%NOPE%" stays as written when
// NOPE is unset.
QString expandEnvironment(const QString& text)
{
    // %NAME% stands for the environment variable; an unknown name stays as written.
    static const QRegularExpression re(R"(%([^%]+)%)");
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        const QByteArray name = m.captured(1).toLocal8Bit();
        out += qEnvironmentVariableIsSet(name.constData()) ? qEnvironmentVariable(name.constData())
                                                           : m.captured(0);
        last = m.capturedEnd();
    }
    out += text.mid(last);
    // The result is cut to 254 characters after expansion.
    return out.left(254);
}

// GetSetting and SaveSetting both build their path here, so they always meet the same file for an
// application name.
QString settingsFile(const QString& appName)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Marvolan/" + appName +
           ".ini";
}

} // namespace

// The item names go in first, so an item missing from the block keeps its name, and so does every
// item when there is no block; a nonnegative fd is read instead of path.
void ReadVersionInfo(const QString& path, int showMessage, int fd)
{
    for (int i = 0; i < 9; ++i)
        gvarVersionInfo[i] = QString::fromLatin1(kVersionItems[i]);
    QMap<QString, QString> items;
    switch (fd >= 0 ? VersionBlock::read(fd, &items) : VersionBlock::read(path, &items)) {
    case VersionBlock::ReadResult::NoBlock:
        gstrMessage = "No Version information is available for file '" + path + "'\n" +
                      "Please ensure that the proper file name was entered.\n" +
                      "You will be given an opportunity to enter the information manually";
        // gintAnswer changes only when the box is shown; the Unreadable case below always shows
        // its box, titled with gstrAppTitle.
        if (showMessage != 0)
            gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, gstrMsgTitle);
        return;
    case VersionBlock::ReadResult::Unreadable:
        msgService().msgBox("GetFileVersionInfo failed.", Mb::OKOnly, gstrAppTitle);
        return;
    case VersionBlock::ReadResult::Found:
        break;
    }
    for (int i = 0; i < 9; ++i) {
        const auto it = items.constFind(QString::fromLatin1(kVersionItems[i]));
        if (it != items.constEnd())
            gvarVersionInfo[i] = it->section(QChar('\0'), 0, 0).left(255);
    }
}

// Example: "2.5.13" gives 2 * 1000000 + 5 * 10000 + 13 = 2050013; a missing part counts as 0, so
// "3" gives 3000000.
int VersionToNumber(const QString& version)
{
    const QStringList parts = version.split('.');
    const qint64 major = leadingNumber(parts.value(0));
    const qint64 minor = leadingNumber(parts.value(1));
    const qint64 revision = leadingNumber(parts.value(2));
    // Parts too long for a number make the whole result 0, as one beyond the 32-bit range does.
    if (std::abs(major) > 1000000000 || std::abs(minor) > 1000000000 || std::abs(revision) > 1000000000)
        return 0;
    // The major part can reach only 2147: "2148.0.0" gives 2148000000, beyond the 32-bit maximum,
    // so the result is 0.
    const qint64 n = major * 1000000 + minor * 10000 + revision;
    if (n > std::numeric_limits<qint32>::max() || n < std::numeric_limits<qint32>::min())
        return 0;
    return static_cast<int>(n);
}

// Examples: "1.2.3" gives "1.02.0003", "7" gives "7.00.0000" and "1.2" gives "1.02.0000"; parts
// after the third are dropped, and a part that is not a number is kept as written ("1.x.3" gives
// "1.x.0003").
QString FormatVersion(const QVariant& version)
{
    if (!version.isValid() || version.isNull())
        return {};
    const QString text = version.toString();
    const qsizetype dot1 = text.indexOf('.');
    if (dot1 < 0)
        return text.isEmpty() ? QString() : text + ".00.0000";
    auto padded = [](const QString& part, int width) {
        bool ok = false;
        const double n = part.toDouble(&ok);
        if (!ok || part.trimmed().isEmpty())
            return part;
        // The width only pads: "123" as a second part stays "123".
        return QString("%1").arg(static_cast<qint64>(std::llround(n)), width, 10, QChar('0'));
    };
    QString result = text.left(dot1) + ".";
    const qsizetype dot2 = text.indexOf('.', dot1 + 1);
    const QString second = dot2 < 0 ? text.mid(dot1 + 1) : text.mid(dot1 + 1, dot2 - dot1 - 1);
    result += padded(second, 2) + ".";
    if (dot2 >= 0) {
        const qsizetype dot3 = text.indexOf('.', dot2 + 1);
        const QString third = dot3 < 0 ? text.mid(dot2 + 1) : text.mid(dot2 + 1, dot3 - dot2 - 1);
        result += padded(third, 4);
    } else if (result.size() >= 1 && result.size() <= 8) {
        result += "0000";
    }
    return result;
}

// The value is emptied first, so every false return leaves it empty; a value of any type other
// than text, expandable text or double word returns true with an empty value. A double word is
// shown signed: 0xFFFFFFFF gives "-1".
bool GetRegistryValue(quint32 root, const QString& keyPath, const QString& valueName, QString& value)
{
    value.clear();
    const auto store = RegistryStore::open(root);
    if (!store || !store->keyExists(keyPath))
        return false;
    RegistryStore::Value v;
    if (!store->query(keyPath, valueName, &v))
        return false;
    // A text that does not fit the 1024-byte read buffer with its closing NUL is not read at all.
    if ((v.type == RegistryStore::TypeText || v.type == RegistryStore::TypeExpandText) &&
        v.text.toUtf8().size() + 1 > kValueBufferBytes)
        return false;
    switch (v.type) {
    case RegistryStore::TypeText:
        value = v.text;
        break;
    case RegistryStore::TypeExpandText:
        value = expandEnvironment(v.text);
        break;
    case RegistryStore::TypeDword:
        value = QString::number(static_cast<qint32>(v.dword));
        break;
    default:
        value.clear();
        break;
    }
    return true;
}

// "<Error>" for a key not marked open, a value that cannot be read, or a text too long for the
// buffer; a double word is shown as a signed number.
QString QueryRegString(const RegKey& key, const QString& valueName)
{
    const auto store = key.open ? RegistryStore::open(key.root) : nullptr;
    RegistryStore::Value v;
    if (!store || !store->query(key.path, valueName, &v))
        return QStringLiteral("<Error>");
    if (v.type == RegistryStore::TypeDword)
        return QString::number(static_cast<qint32>(v.dword));
    // The 256-byte read buffer holds the text and its closing NUL, or the value is not read.
    return v.text.toUtf8().size() + 1 > kQueryBufferBytes ? QStringLiteral("<Error>") : v.text;
}

// Returns 0 on success, kInvalidParameter for a key not marked open, a type other than text or
// double word, or a double word that is no number, and kAccessDenied when the store refuses the
// write. A double word keeps its low 32 bits: -1 is stored as 0xFFFFFFFF.
int SetRegValueEx(const RegKey& key, const QString& valueName, int type, const QVariant& value)
{
    constexpr int kInvalidParameter = 87, kAccessDenied = 5;
    const auto store = key.open ? RegistryStore::open(key.root) : nullptr;
    if (!store)
        return kInvalidParameter;
    RegistryStore::Value v;
    v.type = type;
    if (type == RegistryStore::TypeText) {
        v.text = value.toString();
    } else if (type == RegistryStore::TypeDword) {
        bool ok = false;
        v.dword = static_cast<quint32>(value.toLongLong(&ok));
        if (!ok)
            return kInvalidParameter;
    } else {
        return kInvalidParameter;
    }
    return store->set(key.path, valueName, v) ? 0 : kAccessDenied;
}

// The key is created first and the write goes through SetRegValueEx with a key marked open; on any
// failure the caller's value becomes an empty string.
bool SetRegistryValue(quint32 root, const QString& keyPath, const QString& valueName, QVariant& value,
                      int type)
{
    const auto store = RegistryStore::open(root);
    bool ok = store && store->createKey(keyPath);
    if (ok)
        ok = SetRegValueEx(RegKey{root, keyPath, true}, valueName, type, value) == 0;
    if (!ok)
        value = QVariant(QString());
    return ok;
}

// Example: "a,b,c" with expectedCount 3 sets pieces 1 to 3 to "a", "b" and "c"; with expectedCount
// 4 "c" is not stored and piece 3 keeps its earlier value. The list grows as needed, and entries
// beyond those written are left as they were.
void SplitFields(const QString& text, QStringList& pieces, int expectedCount, QChar delimiter)
{
    // Index 0 must exist before store grows the list to index 1.
    if (pieces.isEmpty())
        pieces.append(QString());
    int counter = 1;
    qsizetype start = 0;
    auto store = [&](int index, const QString& piece) {
        while (pieces.size() <= index)
            pieces.append(QString());
        pieces[index] = piece;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == delimiter) {
            store(counter, text.mid(start, i - start));
            ++counter;
            start = i + 1;
        }
    }
    if (counter == expectedCount)
        store(counter, text.mid(start));
}

// Accepts a QDate, a QDateTime or text read by DateText::parse; any other type, or text that is no
// date, gives "" with gintAnswer -1.
QString FormatDateMDY(const QVariant& value)
{
    QDate date;
    if (value.typeId() == QMetaType::QDate)
        date = value.toDate();
    else if (value.typeId() == QMetaType::QDateTime)
        date = value.toDateTime().date();
    else if (value.typeId() == QMetaType::QString)
        date = DateText::parse(value.toString()).date();
    if (!date.isValid()) {
        gintAnswer = -1;
        return {};
    }
    gintAnswer = 0;
    return DateText::toDisplay(date);
}

// Example: "Alpha Beta; Two; Three" sets the key to "Alpha" and parts 1 to 3 to "Alpha Beta",
// "Two" and "Three".
void ParseCompanyName(const QString& companyText)
{
    gstrCompanyKey = companyText.section(' ', 0, 0);
    for (auto& p : gstrCompanyParts)
        p.clear();
    const QStringList parts = companyText.split(';');
    int entry = 1;
    // Every part except the last goes in, up to entry 5.
    for (qsizetype i = 0; i + 1 < parts.size() && entry <= 5; ++i)
        gstrCompanyParts[entry++] = parts[i].trimmed();
    const QString last = parts.last().trimmed();
    // The last part is stored only when it has at least two characters after trimming and an entry
    // is still free.
    if (last.size() >= 2 && entry <= 5)
        gstrCompanyParts[entry] = last;
}

void ParseCompanyName()
{
    ParseCompanyName(QStringLiteral(MARVOLAN_COMPANY));
}

void InitNameTables()
{
    ParseCompanyName();
}

QString GetSetting(const QString& appName, const QString& section, const QString& key,
                   const QString& defaultValue)
{
    QSettings s(settingsFile(appName), QSettings::IniFormat);
    // A missing key returns defaultValue.
    return s.value(section + "/" + key, defaultValue).toString();
}

void SaveSetting(const QString& appName, const QString& section, const QString& key, const QString& value)
{
    // The folder is made first so that the INI file can be written.
    QDir().mkpath(QFileInfo(settingsFile(appName)).absolutePath());
    QSettings s(settingsFile(appName), QSettings::IniFormat);
    s.setValue(section + "/" + key, value);
}

// Clears only this module's globals; gstrMessage and gintAnswer are left to their own module.
void CommonUtilities::reset()
{
    for (int i = 0; i < 9; ++i)
        gvarVersionInfo[i].clear();
    gstrCompanyKey.clear();
    for (auto& p : gstrCompanyParts)
        p.clear();
}

MARVOLAN_REGISTER_RESET(CommonUtilities::reset)

QString TrimBlanks(const QString& text)
{
    // Only U+0020 counts as a blank; text made only of blanks gives "".
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == u' ')
        ++first;
    while (last > first && text.at(last - 1) == u' ')
        --last;
    return text.mid(first, last - first);
}
