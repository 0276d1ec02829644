// Placeholder: the login completion and server capabilities replace this file.
#include "app/mainform.h"

void TMainForm::OnISupport(const std::string &params) { ShowUnhandled(params); }
void TMainForm::OnMotdStart(const std::string &params) { ShowUnhandled(params); }
void TMainForm::OnMotdLine(const std::string &params) { ShowUnhandled(params); }
void TMainForm::AfterMotd() { Registered = true; }
void TMainForm::OnUserModeIs(const std::string &params) { ShowUnhandled(params); }
void TMainForm::Timer1Timer() {}
