#pragma once

#include <QString>
#include <functional>

// Unpacks a downloaded update archive (zip, entries stored or deflated) into a folder. The directory is
// checked before anything is unpacked: an entry that is absolute, climbs out with "..", is a link or a
// device, is encrypted, uses another method, comes twice or is past the caps refuses the whole archive.
// Entries are unpacked piece by piece into a private folder beside the target and checked there (no more
// bytes than they declare, their checksum); only a wholly good archive is moved into place, and a move
// that fails puts back what went before it, so a refused archive leaves the target as it was. A folder on
// the way that is a link refuses the entry. A stage folder left by an unpack that was cut short (a crash)
// is removed first, without following a link. The entry count of a ZIP64 archive is its true one.
namespace UpdateArchive {

struct Limits
{
    qint64 entryBytes = qint64(256) << 20; // one unpacked file
    qint64 totalBytes = qint64(1) << 30;   // all unpacked files together
    int entries = 10000;
};

// The rename that moves an entry into the folder (tests make one fail); empty for rename(2).
void setMoveHook(std::function<bool(const QString& from, const QString& to)> move);

// True when every entry was unpacked; on false why says what was refused and nothing is left written.
bool extract(const QString& zipFile, const QString& folder, QString* why, const Limits& limits = {});

} // namespace UpdateArchive
