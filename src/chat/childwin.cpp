// Placeholder chat window: the real one replaces this file.
#include "chat/childwin.h"
#include "app/mainform.h"
#include "shared/textcodec.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TMDIChild::TMDIChild(TMainForm *mainForm) : QWidget(nullptr), m_main(mainForm)
{
    auto *layout = new QVBoxLayout(this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    layout->addWidget(Memo1);
    SubWindow = m_main->MdiArea->addSubWindow(this);
}
TMDIChild::~TMDIChild() = default;
void TMDIChild::InitStatus() { Tag = wkStatus; SetWindowName("Status"); }
void TMDIChild::InitChannel(const std::string &c) { Tag = wkChannel; SetWindowName(c); }
void TMDIChild::InitQuery(const std::string &n) { Tag = wkQuery; SetWindowName(n); }
void TMDIChild::InitDccChat(const std::string &n) { Tag = wkDccChat; SetWindowName(n); }
void TMDIChild::SetWindowName(const std::string &name) { WindowName = name; setWindowTitle(Caption()); }
void TMDIChild::SetServerName(const std::string &text) { ServerName = text; SetWindowName("Status"); }
void TMDIChild::SetHost(const std::string &host) { Host = host; }
void TMDIChild::SetUser(const std::string &user) { User = user; }
void TMDIChild::ApplySettings() {}
void TMDIChild::SetActivity(bool on) { Activity = on; }
void TMDIChild::ScrollToEnd() {}
void TMDIChild::RegisterDropTargets() {}
void TMDIChild::ShowWindow() { show(); }
bool TMDIChild::CloseWindow() { return false; }
QString TMDIChild::Caption() const { return toQ(WindowName); }
void TMDIChild::AddLine(const std::string &text, TColor, bool, bool) { Memo1->appendPlainText(toQ(text)); }
std::string TMDIChild::MarkLinks(const std::string &text, bool &changed) const { changed = false; return text; }
std::string TMDIChild::LinkAt(int) const { return {}; }
std::string TMDIChild::CompleteLinkAddress(const std::string &url) { return url; }
bool TMDIChild::ScrollLocked() const { return false; }
void TMDIChild::onFormActivate() {}
void TMDIChild::onFormDeactivate() {}
void TMDIChild::onStatusBarClick() {}
void TMDIChild::Timer2Timer() {}
bool TMDIChild::FormShortCut(int, Qt::KeyboardModifiers) { return false; }
void TMDIChild::closeEvent(QCloseEvent *event) { event->ignore(); }
bool TMDIChild::eventFilter(QObject *w, QEvent *e) { return QWidget::eventFilter(w, e); }
