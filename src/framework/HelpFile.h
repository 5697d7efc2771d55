#pragma once

#include <QString>

// The program's help file (<exe>.chm or .hlp in the program directory or its HelpFiles folder), empty
// when none was found, and the standing status-bar prompt.
extern QString gstrHelpFile;
extern QString gstrStatusPrompt;

// Chooses the help file once at start-up; a found file sets the F1 prompt.
void SetHelpFile();

namespace HelpFile {
void reset();
}
