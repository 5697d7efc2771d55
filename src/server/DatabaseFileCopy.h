#pragma once

#include <QString>

// Copies of database files made by the engine (VACUUM INTO), never as raw bytes: the copy is complete
// and consistent even while another connection has the source open.
namespace DatabaseFileCopy {

enum class Existing { Refuse, Replace };

// Writes a compacted copy of source under destination. The engine writes by name, so the copy is made in a
// folder of mode 0700 made for it beside the destination and renamed from that folder's handle: a link
// planted under the destination's name is replaced, never written through, and a failure leaves the old
// file whole. Refuse: the destination must not exist yet. A set-group-id folder's group may write the
// copy. Throws AppError (3049) with the engine's text or the system's reason.
void copy(const QString& source, const QString& destination, Existing existing);

} // namespace DatabaseFileCopy
