#pragma once

// The window of the update site's transfers: a download that takes longer than a moment shows a modal
// box with the file's name, what has arrived and a Cancel button, while the rest of the program waits.
void InstallTransferProgress();
