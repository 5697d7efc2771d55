// Starts as the program does up to its single-instance check, then writes its log and waits. A request
// from a later copy to come to the front is noted in activated.txt beside it.
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "platform/SingleInstance.h"
#include "startup/Module1.h"

#include <QCoreApplication>
#include <QFile>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SetAppGlobals();
    if (SingleInstance* me = RunningInstance()) {
        QObject::connect(me, &SingleInstance::activationRequested, [] {
            QFile f(gstrAppPath + "activated.txt");
            if (f.open(QIODevice::WriteOnly))
                f.write("activated\n");
        });
    }
    WriteLog("running in " + gstrAppPath);
    return app.exec();
}
