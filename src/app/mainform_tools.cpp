// The openers of the tool windows (channel list, WHO window, WHOIS dialog) and the About box.
#include "app/mainform.h"

#include "platform/prompts.h"
#include "shared/paths.h"
#include "shared/textcodec.h"
#include "shared/texts.h"
#include "tools/aboutbox.h"
#include "tools/listwindows.h"
#include "tools/whoisdlg.h"

namespace {

// Creates the list window held in held, hidden, when none is open: caption the language text of
// that number with the server's name, its commands run by the main window.
template <class Window> void OpenListWindow(TMainForm &form, QPointer<Window> &held, Text caption)
{
    if (held)
        return;
    held = new Window(form.Profile.Texts(), &form);
    held->setWindowTitle(toQ(form.Profile.Lang(caption, form.Connection.ServerHost)));
    held->RunCommand = [&form](const CommandText &command) { form.ProcessCommand(command); };
    held->hide();
}

} // namespace

void TMainForm::ShowChannelList()
{
    OpenListWindow(*this, Listing, Text::ChannelListCaption);
}

void TMainForm::ShowWhoWindow()
{
    OpenListWindow(*this, Who, Text::WhoCaption);
}

void TMainForm::ShowWhoisDialog()
{
    // A reply starts a capture, or a new one when the last has outlived its deadline.
    if (!WhoisCapture || WhoisCaptureDeadline.hasExpired()) {
        WhoisCaptureLines = 0;
        WhoisCaptureDeadline.setRemainingTime(WhoisCaptureMilliseconds);
    }
    WhoisCapture = true;
    if (WhoIsdlg)
        return;
    WhoIsdlg = new TWhoIsdlg(Profile.Texts(), MakeFilePath(Folders.ProgramDir, "Country.txt"), this);
    WhoIsdlg->RunCommand = [this](const CommandText &command) { ProcessCommand(command); };
    WhoisSink = [this](const std::string &text) {
        if (WhoIsdlg)
            WhoIsdlg->AddExtraLine(text);
    };
    // Closed while the answer still arrives: the rest of it goes to the status window.
    connect(WhoIsdlg, &QObject::destroyed, this, [this] { WhoisCapture = false; });
    WhoIsdlg->hide();
}

TListing &TMainForm::OpenChannelList()
{
    ShowChannelList();
    return *Listing;
}

TWho &TMainForm::OpenWhoWindow()
{
    ShowWhoWindow();
    return *Who;
}

TWhoIsdlg &TMainForm::OpenWhoisDialog()
{
    ShowWhoisDialog();
    return *WhoIsdlg;
}

TWhoIsdlg *TMainForm::WhoisDialog() const
{
    return WhoIsdlg.data();
}

void TMainForm::CmdAbout(const CommandCall &)
{
    TAboutBox box(Connection.ProductWebPage, this);
    prompts().RunDialog(box);
}
