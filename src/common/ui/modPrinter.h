#pragma once

class QPrinter;

// The program's one printer and its set-up dialog.
QPrinter& ProgramPrinter();

// The printer dialog; the printer chosen becomes the user's default printer of the printing system.
// Cancel changes nothing.
void SetupPrinter();
