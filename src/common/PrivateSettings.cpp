/*
 * Reads and writes single section/key strings in a QSettings INI file under the user's generic
 * config location. After each write the folder is kept at mode 0700 and the file at 0600.
 */
#include "common/PrivateSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {

bool makePrivateFolder(const QString& dir)
{
    if (!QDir().mkpath(dir))
        return false;
    // A folder made earlier with a wider mode is narrowed too: only the owner reaches the file.
    return ::chmod(QFile::encodeName(dir).constData(), 0700) == 0;
}

} // namespace

QString PrivateSettings::file()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/Marvolan/private/secrets.ini";
}

QString PrivateSettings::value(const QString& section, const QString& key)
{
    if (!QFileInfo::exists(file()))
        return {};
    const QSettings s(file(), QSettings::IniFormat);
    return s.value(section + "/" + key).toString();
}

bool PrivateSettings::setValue(const QString& section, const QString& key, const QString& value)
{
    const QString path = file();
    // Clearing a key when no file exists succeeds without creating the folder or the file.
    if (value.isEmpty() && !QFileInfo::exists(path))
        return true;
    if (!makePrivateFolder(QFileInfo(path).absolutePath()))
        return false;
    {
        QSettings s(path, QSettings::IniFormat);
        if (value.isEmpty())
            s.remove(section + "/" + key);
        else
            s.setValue(section + "/" + key, value);
        s.sync();
        if (s.status() != QSettings::NoError)
            return false;
    }
    // An absent file counts as written; an existing one is narrowed to owner read and write.
    return !QFileInfo::exists(path) || ::chmod(QFile::encodeName(path).constData(), 0600) == 0;
}
