#pragma once

#include <QString>

#include <functional>

// Copies of database files made by the engine (VACUUM INTO), never as raw bytes: the copy is complete
// and consistent even while another connection has the source open.
namespace DatabaseFileCopy {

enum class Existing { Refuse, Replace };

// Writes a compacted copy of source under destination. The copy is made in a folder of mode 0700 made for it
// beside the destination, written, read and cleaned up through that folder's handle (the engine is handed
// the handle's name under /proc/self/fd, so the folder swapped for a link is never followed), then renamed
// from that handle and the destination's folder synced: a link planted under the destination's name is
// replaced, never written through, and a failure leaves the old file whole. Refuse: the destination must not
// exist yet. A set-group-id folder's group may write the copy. The destination's folder is a walk's start
// (ShareFiles::openStart). Throws AppError (3049) with the engine's text or the system's reason.
void copy(const QString& source, const QString& destination, Existing existing);

// For tests: what another account could do while a copy runs, called when the copy reaches step.
enum class Step {
    FolderReady, // the private folder made (and the source linked in), before the engine writes
    RenamedIn,   // the copy just renamed to the destination's name
};
void setStepHook(std::function<void(Step)> hook);

} // namespace DatabaseFileCopy
