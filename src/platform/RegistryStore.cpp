/*
 * Keeps registry-style keys and typed values in one INI file per root key through QSettings. Key
 * paths are lower-cased and turned into slash-separated groups, value names into lower-cased
 * entries, and each value is written as "<type>:<data>" text that query splits again. Each write
 * syncs at once and returns QSettings' status.
 */
#include "platform/RegistryStore.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace {
// Only the four roots of the enum have names; any other value gives null, which makes fileFor
// empty and open return null.
const char* rootName(quint32 root)
{
    switch (root) {
    case RegistryStore::ClassesRoot:
        return "HKEY_CLASSES_ROOT";
    case RegistryStore::CurrentUser:
        return "HKEY_CURRENT_USER";
    case RegistryStore::LocalMachine:
        return "HKEY_LOCAL_MACHINE";
    case RegistryStore::Users:
        return "HKEY_USERS";
    default:
        return nullptr;
    }
}
// Marks a key that exists without values.
const char* const kKeyMarker = "@key";
} // namespace

QString RegistryStore::fileFor(quint32 root)
{
    const char* name = rootName(root);
    if (!name)
        return {};
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Marvolan/registry/" +
           QString::fromLatin1(name) + ".ini";
}

std::unique_ptr<RegistryStore> RegistryStore::open(quint32 root)
{
    const QString file = fileFor(root);
    if (file.isEmpty())
        return nullptr;
    return std::unique_ptr<RegistryStore>(new RegistryStore(file));
}

RegistryStore::RegistryStore(const QString& file)
{
    // The parent folder is made first so that QSettings can write the file there.
    QDir().mkpath(QFileInfo(file).absolutePath());
    m_settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
}

RegistryStore::~RegistryStore() = default;

QString RegistryStore::group(const QString& keyPath)
{
    // Registry key names ignore letter case; the store keeps them lower-cased.
    QStringList parts = keyPath.split('\\', Qt::SkipEmptyParts);
    for (auto& p : parts)
        p = p.toLower();
    // "Software\\A\\\\B" becomes "software/a/b"; empty parts are dropped, so an empty path gives
    // the root.
    return parts.join('/');
}

QString RegistryStore::entry(const QString& valueName)
{
    // An empty value name stands for the key's default value and is kept under "@default".
    return valueName.isEmpty() ? QStringLiteral("@default") : valueName.toLower();
}

bool RegistryStore::keyExists(const QString& keyPath) const
{
    const QString g = group(keyPath);
    // The empty group is the root, which counts as existing.
    if (g.isEmpty())
        return true;
    m_settings->beginGroup(g);
    // A key exists when it holds any entry or subgroup, the marker from createKey included.
    const bool exists = !m_settings->childKeys().isEmpty() || !m_settings->childGroups().isEmpty();
    m_settings->endGroup();
    return exists;
}

bool RegistryStore::createKey(const QString& keyPath)
{
    if (keyExists(keyPath))
        return true;
    // The marker entry gives an otherwise empty key a section in the file, so keyExists finds it.
    m_settings->setValue(group(keyPath) + "/" + kKeyMarker, 1);
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

bool RegistryStore::query(const QString& keyPath, const QString& valueName, Value* out) const
{
    const QString k = group(keyPath) + "/" + entry(valueName);
    if (!m_settings->contains(k))
        return false;
    // Stored as "<type>:<data>" so the value's type survives the text file.
    const QString raw = m_settings->value(k).toString();
    const qsizetype colon = raw.indexOf(':');
    // Text with no colon, or a type that is not a number, is reported as missing.
    if (colon < 0)
        return false;
    Value v;
    bool ok = false;
    // "4:17" gives type 4 and dword 17; "1:a:b" gives text "a:b", as only the first colon splits.
    v.type = raw.left(colon).toInt(&ok);
    if (!ok)
        return false;
    const QString data = raw.mid(colon + 1);
    if (v.type == TypeDword)
        v.dword = data.toUInt();
    else
        v.text = data;
    // out may be null when only existence is asked.
    if (out)
        *out = v;
    return true;
}

bool RegistryStore::set(const QString& keyPath, const QString& valueName, const Value& value)
{
    // A double word is written as its number, any other type as its text: a dword 17 becomes
    // "4:17".
    const QString data = value.type == TypeDword ? QString::number(value.dword) : value.text;
    m_settings->setValue(group(keyPath) + "/" + entry(valueName), QString::number(value.type) + ":" + data);
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}
