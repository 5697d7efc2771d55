#include "common/AllocatorPolicy.h"
#include "common/Services.h"
#include "platform/MailLayer.h"
#include "platform/VersionBlock.h"
#include "platform/ui/WidgetServices.h"
#include "startup/ui/Module1Main.h"

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv)
{
    // Without TZ the C library reads /etc/localtime again at every local-time conversion (a report
    // converts a date per row); naming it keeps the zone read once.
    setenv("TZ", ":/etc/localtime", 0);
    applyAllocatorPolicy();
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
