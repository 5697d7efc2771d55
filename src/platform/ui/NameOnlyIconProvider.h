#pragma once

#include <QFileIconProvider>
#include <QMimeDatabase>

// Icons and type names of listed files from their names alone. Qt's own provider types a file whose name
// does not settle its kind by reading its first bytes; closing that descriptor drops every lock the
// process holds on the file, SQLite's on a live database and its -shm among them.
class NameOnlyIconProvider : public QFileIconProvider
{
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;

private:
    QMimeType mimeType(const QFileInfo& info) const;

    QMimeDatabase m_mime;
};
