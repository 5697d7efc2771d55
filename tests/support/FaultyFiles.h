#pragma once

#include <QString>

// A file layer over the program's own, for tests: the files of connections opened after install() are
// reached through it, and a chosen call on a chosen file answers a chosen SQLite code, as a disk that
// fills, fails, is made read-only or refuses a file would. Everything else passes through unchanged.
namespace FaultyFiles {

enum class Call {
    Write, // a write of the file
    Read,  // a read of the file
    Open,  // the file's opening
    Lock,  // a lock taken on the file
    Moved, // SQLite's question whether the file was moved or removed: answered "yes"
};

// Puts the layer over the default one (the program's own, installed first). Once per process.
void install();
// From now on, every such call on a file whose name ends with `suffix` answers `code` (Moved ignores the
// code) until clear().
void fail(Call call, int code, const QString& suffix);
void clear();
// How many calls answered with the fault since it was set.
int answered();

} // namespace FaultyFiles
