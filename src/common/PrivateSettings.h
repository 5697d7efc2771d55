#pragma once

#include <QString>

// The user's own secrets: an INI file that only its owner may read (the file 0600 in a folder 0700 under
// the user's config folder). It keeps a connection's password where the program folder is shared.
namespace PrivateSettings {

// <config>/Marvolan/private/secrets.ini
QString file();
QString value(const QString& section, const QString& key);
// An empty value removes the key. False when the file could not be written or kept private.
bool setValue(const QString& section, const QString& key, const QString& value);

} // namespace PrivateSettings
