#include "platform/UserPrinterDefault.h"

#include "common/Services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

QString UserPrinterDefault::optionsFile()
{
    return QDir::homePath() + "/.cups/lpoptions";
}

bool UserPrinterDefault::set(const QString& printerName)
{
    if (printerName.isEmpty())
        return false;
    const QString lpoptions = QStandardPaths::findExecutable("lpoptions");
    if (!lpoptions.isEmpty())
        return services().processes->startAndWait(lpoptions, {"-d", printerName}, 10000) == 0;

    // No CUPS client: keep every other line of the user's options and replace the Default line.
    QStringList lines;
    QFile in(optionsFile());
    if (in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        for (const QString& line : QString::fromUtf8(in.readAll()).split('\n', Qt::SkipEmptyParts))
            if (!line.startsWith("Default ", Qt::CaseInsensitive))
                lines << line;
    }
    // A name with blanks cannot stand in the file's "Default <name> options" form.
    if (printerName.contains(QRegularExpression(R"(\s)")))
        return false;
    lines.prepend("Default " + printerName);
    QDir().mkpath(QFileInfo(optionsFile()).absolutePath());
    QSaveFile out(optionsFile());
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    out.write((lines.join('\n') + '\n').toUtf8());
    return out.commit();
}
