#include "support/windowtext.h"

#include "app/mainform.h"
#include "chat/childwin.h"
#include "shared/textcodec.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

TMDIChild *findWindow(TMainForm &form, const std::string &name)
{
    TMDIChild *window = nullptr;
    form.FindChatWindow(name, window, false);
    return window;
}

std::string windowText(TMainForm &form, const std::string &name)
{
    TMDIChild *window = findWindow(form, name);
    return window ? fromQ(window->Memo1->toPlainText()) : std::string();
}

QStringList windowLines(TMainForm &form, const std::string &name)
{
    TMDIChild *window = findWindow(form, name);
    if (!window)
        return {};
    QStringList result = window->Memo1->toPlainText().split(QLatin1Char('\n'));
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

TColor lastLineColour(TMainForm &form, const std::string &name)
{
    const QTextBlock block = findWindow(form, name)->Memo1->document()->lastBlock();
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
        return FromQColor(it.fragment().charFormat().foreground().color());
    return clWindowText;
}
