#include "common/Services.h"
#include "platform/MailLayer.h"
#include "platform/VersionBlock.h"
#include "platform/ui/WidgetServices.h"
#include "startup/ui/Module1Main.h"

#include <QApplication>
#include <cstdlib>
#include <malloc.h>

int main(int argc, char** argv)
{
    // Without TZ the C library reads /etc/localtime again at every local-time conversion (a report
    // converts a date per row); naming it keeps the zone read once.
    setenv("TZ", ":/etc/localtime", 0);
    // The allocator's policy for the whole program. A report draws and drops each page's content: with the
    // C library's moving thresholds the heap's top went back to the system and was taken again at every
    // page, which took most of a long PDF's time. The heap keeps up to 64 MB free at its top and blocks up
    // to 32 MB come from it; a report's run gives what it leaves free back when it ends.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    QApplication app(argc, argv);
    // Keeps the version block in the program file, where ReadVersionInfo finds it.
    static_cast<void>(VersionBlock::compiledBlock());
    installWidgetServices();
    // Attachments of mails handed over in an earlier run are left until no mail program needs them.
    RemoveOldMailAttachments();
    Main();
    app.exec();
    // Closing the last window ends the run through the same close-down as every other end.
    services().terminator->end(ExitCause::Normal);
}
