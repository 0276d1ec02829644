// Placeholder: private messages, notices and CTCP replace this file.
#include "app/mainform.h"

void TMainForm::OnMessage(const std::string &, const std::string &, const std::string &,
                          const std::string &, const std::string &params)
{
    ShowUnhandled(params);
}
void TMainForm::OnNotice(const std::string &, const std::string &, const std::string &,
                         const std::string &params)
{
    ShowUnhandled(params);
}
bool TMainForm::IsIgnored(const std::string &, const std::string &, const std::string &, const std::string &)
{
    return false;
}
