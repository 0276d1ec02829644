/*
 * Reads what a chat window shows by finding the window through the main form and reading its text
 * view, either as plain text or, for the last line's colour, from the character format.
 */
#include "support/windowtext.h"

#include "app/mainform.h"
#include "chat/childwin.h"
#include "shared/textcodec.h"


TMDIChild *findWindow(TMainForm &form, const std::string &name)
{
    TMDIChild *window = nullptr;
    form.FindChatWindow(name, window, false);
    return window;
}

std::string windowText(TMainForm &form, const std::string &name)
{
    TMDIChild *window = findWindow(form, name);
    return window ? fromQ(window->TextView->toPlainText()) : std::string();
}

int timesInWindow(TMainForm &form, const std::string &name, const std::string &text)
{
    const std::string shown = windowText(form, name);
    int times = 0;
    // Matches may overlap, because the search resumes one past each hit: "aa" is found twice in
    // "aaa".
    for (size_t at = shown.find(text); at != std::string::npos; at = shown.find(text, at + 1))
        ++times;
    return times;
}

QStringList windowLines(TMainForm &form, const std::string &name)
{
    TMDIChild *window = findWindow(form, name);
    if (!window)
        return {};
    QStringList result = window->TextView->toPlainText().split(QLatin1Char('\n'));
    // "a\nb\n" splits into a, b and an empty string, which is dropped; an empty text gives no
    // lines.
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

TColor lastLineColour(TMainForm &form, const std::string &name)
{
    const TChatView *view = findWindow(form, name)->TextView;
    const int last = view->LineCount() - 1;
    if (view->LineText(last).isEmpty())
        return clWindowText;
    return FromQColor(view->CharFormatAt(view->LinePosition(last)).foreground().color());
}
