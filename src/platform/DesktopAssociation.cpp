/*
 * Maps a file-name extension to a MIME type name with Qt's MIME database, and finds a type's
 * default application by reading mimeapps.list files and then mimeinfo.cache files. In both
 * searches the first listed desktop entry that is installed in an applications folder wins. That
 * entry's Exec line is then rewritten by commandFromExec into a command with "%1" for the file.
 * readEntry is the one parser every lookup shares.
 */
#include "platform/DesktopAssociation.h"

#include <QFile>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QStringList>

namespace {

// The user's config folder comes first, then each XDG_CONFIG_DIRS entry ("/etc/xdg" when unset),
// so openCommand tries the user's choices before the system's.
QStringList configDirs()
{
    QStringList dirs = {QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)};
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_DIRS", "/etc/xdg");
    dirs += xdg.split(':', Qt::SkipEmptyParts);
    return dirs;
}

QStringList applicationDirs()
{
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

// Reads one "key=value" of a section from a desktop-style file (no escapes beyond the plain form).
QString readEntry(const QString& file, const QString& section, const QString& key)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inSection = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        // A section header switches inSection on or off, so a matching key under another section
        // is never returned.
        if (line.startsWith('[')) {
            inSection = line == "[" + section + "]";
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf('=');
        // eq > 0 skips lines with no "=" or an empty key; the first match in the section is
        // returned and later ones are ignored.
        if (eq > 0 && line.left(eq).trimmed() == key)
            return line.mid(eq + 1).trimmed();
    }
    return {};
}

QString firstOf(const QString& list)
{
    // "a.desktop;b.desktop;" gives "a.desktop"; an empty list gives an empty string through
    // value(0).
    return list.split(';', Qt::SkipEmptyParts).value(0);
}

QString desktopFile(const QString& id)
{
    // The first applications folder holding the file wins; empty when none does.
    for (const QString& dir : applicationDirs()) {
        QString path = dir + "/" + id;
        if (QFile::exists(path))
            return path;
    }
    return {};
}

} // namespace

QString DesktopAssociation::typeForExtension(const QString& extension)
{
    if (extension.isEmpty())
        return {};
    QMimeDatabase db;
    // MatchExtension looks only at the name, so no file need exist: "pdf" is looked up as
    // "file.pdf".
    const QMimeType type = db.mimeTypeForFile("file." + extension, QMimeDatabase::MatchExtension);
    // An unknown extension yields Qt's generic default type, which counts as unknown here.
    if (!type.isValid() || type.isDefault())
        return {};
    return type.name();
}

QString DesktopAssociation::commandFromExec(const QString& exec)
{
    QString out;
    bool fileCode = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        // A "%" that is the last character is copied as it stands.
        if (exec[i] != '%' || i + 1 >= exec.size()) {
            out += exec[i];
            continue;
        }
        const QChar code = exec[++i];
        if (code == '%') {
            out += '%';
        } else if (QStringLiteral("fFuU").contains(code)) {
            // Only the first file code becomes "%1": "app %U --x %f" turns into "app \"%1\" --x ".
            if (!fileCode)
                out += "\"%1\"";
            fileCode = true;
        }
        // %i, %c, %k and the deprecated codes are left out.
    }
    // simplified collapses the blanks left by dropped codes and trims the ends.
    return out.simplified();
}

QString DesktopAssociation::openCommand(const QString& typeName)
{
    if (typeName.isEmpty())
        return {};
    QString id;
    QStringList lists;
    for (const QString& d : configDirs())
        lists << d + "/mimeapps.list";
    for (const QString& d : applicationDirs())
        lists << d + "/mimeapps.list";
    // A listed entry whose desktop file is not installed is skipped and the next list is tried.
    for (const QString& l : lists) {
        id = firstOf(readEntry(l, "Default Applications", typeName));
        if (!id.isEmpty() && !desktopFile(id).isEmpty())
            break;
        id.clear();
    }
    // When no list names an installed application, the generated caches are searched in the same
    // way.
    if (id.isEmpty()) {
        for (const QString& d : applicationDirs()) {
            id = firstOf(readEntry(d + "/mimeinfo.cache", "MIME Cache", typeName));
            if (!id.isEmpty() && !desktopFile(id).isEmpty())
                break;
            id.clear();
        }
    }
    if (id.isEmpty())
        return {};
    const QString exec = readEntry(desktopFile(id), "Desktop Entry", "Exec");
    return exec.isEmpty() ? QString() : commandFromExec(exec);
}
