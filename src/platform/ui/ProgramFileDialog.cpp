#include "platform/ui/ProgramFileDialog.h"

#include "platform/ui/NameOnlyIconProvider.h"

namespace {
// One for the process, never destroyed: a dialog's file model may still ask it while the model goes.
NameOnlyIconProvider* nameOnlyProvider()
{
    static auto* provider = new NameOnlyIconProvider;
    return provider;
}
} // namespace

ProgramFileDialog::ProgramFileDialog(QWidget* parent, const QString& caption) : QFileDialog(parent, caption)
{
    // Before the event loop runs: the model types what it lists when the listing arrives there.
    setOption(QFileDialog::DontUseNativeDialog);
    setIconProvider(nameOnlyProvider());
}
