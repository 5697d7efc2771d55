/*
 * Gives the file dialog icons and type names from what a QFileInfo already holds and from the file
 * name's extension alone, so no listed file is opened. Roots, folders and files are told apart by
 * QFileInfo's flags. For a file, a MIME type is matched from its name, and that type's theme icon
 * or description is used.
 */
#include "platform/ui/NameOnlyIconProvider.h"

#include <QCoreApplication>
#include <QDir>

QMimeType NameOnlyIconProvider::mimeType(const QFileInfo& info) const
{
    // The bare name: nothing to stat or open.
    return m_mime.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
}

QIcon NameOnlyIconProvider::icon(const QFileInfo& info) const
{
    // What QFileInfo has already read (lstat/stat), never the platform theme's look at the file.
    if (info.isRoot())
        return icon(Drive);
    if (info.isDir())
        return icon(Folder);
    if (info.isFile()) {
        const QMimeType mime = mimeType(info);
        QIcon themed = QIcon::fromTheme(mime.iconName());
        // The specific icon name is tried before its generic family. When the theme has neither,
        // the stock file icon is returned below.
        if (themed.isNull())
            themed = QIcon::fromTheme(mime.genericIconName());
        if (!themed.isNull())
            return themed;
    }
    return icon(File);
}

QString NameOnlyIconProvider::type(const QFileInfo& info) const
{
    if (info.isRoot())
        return QCoreApplication::translate("QAbstractFileIconProvider", "Drive");
    if (info.isFile()) {
        const QMimeType mime = mimeType(info);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }
    if (info.isDir())
        return QCoreApplication::translate("QAbstractFileIconProvider", "Folder", "All other platforms");
    // QFileInfo follows links, so a link to a file or folder has already been answered by its
    // target above. Alias is reached only for a link whose target is neither.
    if (info.isSymLink())
        return QCoreApplication::translate("QAbstractFileIconProvider", "Alias", "All other platforms");
    return QCoreApplication::translate("QAbstractFileIconProvider", "Unknown");
}
