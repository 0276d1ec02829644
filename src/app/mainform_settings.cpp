// The commands that open the options dialog, the profile list and the profile wizard (settings/),
// and connect with the profile that the list or the wizard ends with.
#include "app/mainform.h"
#include "platform/prompts.h"
#include "settings/optionsdialog.h"
#include "settings/profiles.h"
#include "settings/wizard.h"
#include "shared/settingsstore.h"
#include "shared/texts.h"

#include <stdexcept>

void TMainForm::CmdPreferences(const CommandCall &call)
{
    int page = 0;
    // The second parameter must be a whole number, or the command fails with a message naming it;
    // the first parameter goes to LoadSettings.
    if (!ParseIntegerText(call.Param(2), page))
        throw std::runtime_error(Profile.Lang(Text::NotAnOptionsPage, call.Param(2)));
    Toptions dialog(Profile, *this, this);
    dialog.LoadSettings(call.Param(1));
    dialog.ShowPage(page);
    prompts().RunDialog(dialog);
}

void TMainForm::CmdProfiles(const CommandCall &)
{
    std::string profile;
    {
        TProfiles dialog(Profile, *this, this);
        dialog.FormShow();
        if (prompts().RunDialog(dialog) != QDialog::Accepted)
            return;
        profile = dialog.SelectedProfile;
    }
    ProcessCommand("/CONNECTPROFILE " + CommandText::Literal(profile));
}

void TMainForm::CmdNew(const CommandCall &call)
{
    std::string profile;
    {
        TWizard wizard(Profile, *this, this);
        // The five parameters prefill the wizard as name, host, port, channel and nick, the order
        // in which FinishStartUp passes a connection file it does not know.
        wizard.PresetName = call.Param(1);
        wizard.PresetHost = call.Param(2);
        wizard.PresetPort = call.Param(3);
        wizard.PresetChannel = call.Param(4);
        wizard.PresetNick = call.Param(5);
        wizard.FormShow();
        if (prompts().RunDialog(wizard) != QDialog::Accepted)
            return;
        profile = wizard.ProfileName;
    }
    ProcessCommand("/CONNECTPROFILE " + CommandText::Literal(profile));
}
