#pragma once

#include <QString>

// The desktop's file-type associations (shared MIME database, mimeapps.list, desktop entries) read in
// the registry's terms: the type name of an extension and the open command of a type, with "%1" standing
// for the file.
namespace DesktopAssociation {

// The MIME type name of a file-name extension (without the point); empty when the type is unknown.
QString typeForExtension(const QString& extension);

// The open command of the type's default application, its file field code written "%1"; empty when no
// application is registered for the type.
QString openCommand(const QString& typeName);

// The Exec line of a desktop entry turned into a command with "%1" (field codes dropped, "%%" kept as "%").
QString commandFromExec(const QString& exec);

} // namespace DesktopAssociation
