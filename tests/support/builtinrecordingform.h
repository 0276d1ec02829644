#pragma once
// A main window whose built-in commands, for the names a test lists in RecordedBuiltIns, only
// record their call and then run the test's hook; all others run as usual.
#include "app/mainform.h"
#include "support/linetakingform.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

class BuiltInRecordingForm : public LineTakingForm
{
public:
    using LineTakingForm::LineTakingForm;

    std::set<std::string> RecordedBuiltIns;
    std::vector<CommandCall> Calls;
    std::function<void(const CommandCall &)> OnBuiltIn; // runs after the call is recorded

protected:
    bool RunBuiltInCommand(const CommandCall &call) override
    {
        if (!RecordedBuiltIns.count(call.Name))
            return TMainForm::RunBuiltInCommand(call);
        Calls.push_back(call);
        if (OnBuiltIn)
            OnBuiltIn(call);
        return true;
    }
};
