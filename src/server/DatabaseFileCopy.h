#pragma once

#include <QString>

// Copies of database files made by the engine (VACUUM INTO), never as raw bytes: the copy is complete
// and consistent even while another connection has the source open.
namespace DatabaseFileCopy {

enum class Existing { Refuse, Replace };

// Writes a compacted copy of source under destination. Refuse: the destination must not exist yet.
// Replace: the copy is written beside the destination first and renamed over it, so a failure leaves the
// old file whole. Throws AppError (3049) with the engine's text.
void copy(const QString& source, const QString& destination, Existing existing);

} // namespace DatabaseFileCopy
