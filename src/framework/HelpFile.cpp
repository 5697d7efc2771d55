/*
 * Finds the program's help file by the executable's name and sets the status-bar F1 prompt when
 * one is found. reset clears both values and is registered through the module registry's reset
 * macro.
 */
#include "framework/HelpFile.h"

#include "common/AppGlobals.h"
#include "common/ModuleRegistry.h"

#include <QDir>
#include <QFileInfo>

QString gstrHelpFile;
QString gstrStatusPrompt;

namespace {
// The file in dir whose name is stem + extension, the extension's letter case not counting.
QString findFile(const QString& dir, const QString& stem, const QString& extension)
{
    const QDir d(dir);
    if (!d.exists())
        return {};
    const QString wanted = stem + extension;
    for (const QString& name : d.entryList(QDir::Files | QDir::Readable)) {
        // Matching uses the prefix, the total length and the extension with its case ignored. For
        // stem "App" and ".chm", "App.CHM" matches, while "App2.chm" fails the length test. The
        // stem's case still counts.
        if (name.startsWith(stem) && name.size() == wanted.size() &&
            name.endsWith(extension, Qt::CaseInsensitive))
            return d.filePath(name);
    }
    return {};
}
} // namespace

void SetHelpFile()
{
    const QString base = gstrAppPath;
    // gstrAppPath is joined with no separator, so it must already end in one.
    const QString helpDir = base + "HelpFiles";
    // The order is the preference: .chm before .hlp, and the program directory before HelpFiles.
    // The first one found wins.
    const QString candidates[] = {findFile(base, gstrEXEName, ".chm"), findFile(helpDir, gstrEXEName, ".chm"),
                                  findFile(base, gstrEXEName, ".hlp"),
                                  findFile(helpDir, gstrEXEName, ".hlp")};
    for (const QString& c : candidates) {
        if (!c.isEmpty()) {
            gstrHelpFile = c;
            break;
        }
    }
    if (!gstrHelpFile.isEmpty())
        gstrStatusPrompt = "Press 'F1' for help on this Form or Highlighted Field";
}

void HelpFile::reset()
{
    gstrHelpFile.clear();
    gstrStatusPrompt.clear();
}

MARVOLAN_REGISTER_RESET(HelpFile::reset)
