#pragma once

#include <QString>

// Makes a printer the user's default printer of the printing system: "lpoptions -d <name>" when the
// CUPS client is there, else the Default line of ~/.cups/lpoptions written directly.
namespace UserPrinterDefault {

bool set(const QString& printerName);

// The file written when lpoptions is missing.
QString optionsFile();

} // namespace UserPrinterDefault
