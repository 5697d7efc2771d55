#pragma once

#include <QString>

class SingleInstance;

// Sets the program-wide values (common/AppGlobals.h) from the running program file, runs the
// single-instance check (a second copy ends here) and chooses the help file.
void SetAppGlobals();
// The same for a given program file (the single-instance check included).
void SetAppGlobalsFor(const QString& exeFilePath);

// The version text: major unpadded, minor two digits, revision four ("8.01.0012").
QString VersionText(int major, int minor, int revision);

// Asks the running copy to come to the front and ends this process; returns only when no running copy
// answered.
void ActivatePrevInstance();

// The field colours and the database password setting (Main's steps 6 and 7).
void SetFieldColours();
// The main-database password setting: [Database] DBPassword of the program's settings, else the built-in
// default (empty).
QString DBPasswordSetting();

// The lock of this copy; null until SetAppGlobals has claimed it.
SingleInstance* RunningInstance();

namespace Module1 {
void reset();
}
