#pragma once

#include <QString>

// Program-wide values every area reads. Set once at start by SetAppGlobals and Main.
extern QString gstrAppPath;    // program directory, letter case kept, ending in "/"
extern QString gstrVersion;    // "8.01.0012"
extern QString gstrEXEName;    // executable name without extension
extern QString gstrAppTitle;   // application title
extern QString gstrExeDate;    // executable's date "MM/DD/YYYY"
extern QString gstrDBPassword; // main-database password setting
extern long glngLockedColor;   // &HBBGGRR
extern long glngEditColor;
extern long glngHighlightColor;

// The product chosen for the by-product incident views and reports; 0 means none.
extern long glngProjectID;
extern QString gstrProjectName;

namespace AppGlobals {
void reset();
}
