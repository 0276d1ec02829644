/*
 * Feeds server lines straight to the connection's dispatcher and reads back what the form holds: a
 * channel's nick list and, on a recording form, the three lists of lines handed on.
 */
#include "support/wire.h"

#include "app/mainform.h"
#include "chat/childwin.h"
#include "chat/nicklist.h"
#include "support/recordingmainform.h"
#include "support/windowtext.h"

void feedLine(TMainForm &form, const std::string &line)
{
    form.Connection.DispatchServerLine(line);
}

void feedLines(TMainForm &form, std::initializer_list<std::string> lines)
{
    for (const std::string &line : lines)
        form.Connection.DispatchServerLine(line);
}

std::string nickList(TMainForm &form, const std::string &channel)
{
    TMDIChild *window = findWindow(form, channel);
    // A window without a nick list also gives "(no window)".
    if (!window || !window->NickList)
        return "(no window)";
    std::string text;
    for (int i = 0; i < window->NickList->Count(); ++i)
        text += (i ? " " : "") + window->NickList->At(i).Prefix + window->NickList->At(i).Nick;
    return text;
}

std::vector<std::string> linesSent(const RecordingMainForm &form)
{
    std::vector<std::string> all = form.Commands;
    all.insert(all.end(), form.Connection.SendQueue.begin(), form.Connection.SendQueue.end());
    all.insert(all.end(), form.SentLines.begin(), form.SentLines.end());
    return all;
}

void clearLinesSent(RecordingMainForm &form)
{
    form.Commands.clear();
    // The connection's send queue is one of the three lists, so clearing also drops lines it still
    // holds.
    form.Connection.SendQueue.clear();
    form.SentLines.clear();
}
