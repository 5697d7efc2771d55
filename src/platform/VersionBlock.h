#pragma once

#include <QMap>
#include <QString>

// The version items of the build (company, description, versions, copyright ...) sit in a marked block
// inside the program file, so that any copy of the file can be asked for them, as the program's own
// version resource could be on the desktop it came from.
namespace VersionBlock {

enum class ReadResult { Found, NoBlock, Unreadable };

// Reads the block out of the file at path. Items holds name → value for the items present.
ReadResult read(const QString& path, QMap<QString, QString>* items);
// The same out of the open regular file fd (left open).
ReadResult read(int fd, QMap<QString, QString>* items);

// The block as compiled into this program (keeps it linked in).
QByteArray compiledBlock();

} // namespace VersionBlock
