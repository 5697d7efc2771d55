#pragma once

#include <QString>

// Unpacks a downloaded update archive (zip, entries stored or deflated) into a folder. Every entry is
// checked before anything is written: an entry that is absolute, climbs out with "..", is a link or a
// device, is encrypted or uses another method refuses the whole archive. Files are written whole
// (temporary file, then rename); a folder on the way that is a link refuses the entry.
namespace UpdateArchive {

// True when every entry was unpacked; on false why says what was refused and nothing more is written.
bool extract(const QString& zipFile, const QString& folder, QString* why);

} // namespace UpdateArchive
