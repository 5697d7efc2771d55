#pragma once

#include <QString>

// Hides the password items of connection strings (PWD=, Password=, Database Password= ...) in a text
// before it is logged or shown.
namespace SecretMask {

QString mask(const QString& text);

} // namespace SecretMask
