// The commands that open the options dialog, the profile list and the profile wizard.
#include "app/mainform.h"
#include "platform/prompts.h"
#include "settings/optionsdialog.h"
#include "shared/settingsstore.h"

#include <stdexcept>

void TMainForm::CmdPreferences(const CommandCall &call)
{
    int page = 0;
    if (!ParseIntegerText(call.Param(2), page))
        throw std::runtime_error(Lang(513, call.Param(2)));
    Toptions dialog(*this, this);
    dialog.LoadSettings(call.Param(1));
    dialog.ShowPage(page);
    prompts().RunDialog(dialog);
}
