// The chat windows' popup menus: the command each item builds (values literal), the invite and
// user-mode submenus, the check marks set when a menu opens, the favourites button, file drops on
// the view and the window-bar button, and the hover that brings a window up.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "chat/nicklist.h"
#include "platform/sound.h"
#include "shared/texts.h"
#include "support/scriptedprompts.h"
#include "support/shownwindow.h"
#include "support/testhome.h"
#include "support/windowtext.h"

#include <QAction>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QtTest>
#include <memory>

namespace {

// Records the command texts the windows hand over instead of running them.
class MenuForm : public TMainForm
{
public:
    // Each command a window hands over, in the order handed. Opening a window can add commands of
    // its own, so tests clear this list before running the item they check.
    std::vector<CommandText> commands;
    void ProcessCommand(const CommandText &command) override { commands.push_back(command); }
    // Gives only the plain text of each recorded command, in the same order, so a test can compare
    // whole command lines at once against a vector of strings.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> result;
        for (const CommandText &c : commands)
            result.push_back(c.text());
        return result;
    }
};

// Whether value stands in command as literal bytes (never command syntax).
bool HoldsLiteral(const CommandText &command, const std::string &value)
{
    // Only the first occurrence of value is checked, byte by byte. For example, "/Ping bob" with
    // value "bob" is found at index 6, and indices 6, 7 and 8 must all be literal. A value that is
    // missing from the command fails the check.
    const size_t at = command.text().find(value);
    if (at == std::string::npos)
        return false;
    for (size_t i = at; i < at + value.size(); ++i)
        if (!command.isLiteral(i))
            return false;
    return true;
}

// Builds a drag payload with one local-file URL per path, keeping the order of paths. The caller
// owns the returned object; the tests hold it in a unique_ptr for as long as the drag events use
// it.
QMimeData *FileDrag(const QStringList &paths)
{
    auto *mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    return mime;
}

} // namespace

// A fresh MenuForm is built for each test function by init and destroyed by cleanup, while one
// TestHome lasts for the whole run.
class TestWindowMenus : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    // Rebuilt for each test, so windows, settings applied to them and recorded commands never
    // carry over from one test to the next.
    std::unique_ptr<MenuForm> m_form;

    // Passes true to FindChatWindow. The tests use this both for names that were never opened
    // before, such as "#c", and for windows already open; favouritesAreAddedOnce reaches "#a"
    // again through "#A".
    TMDIChild *window(const std::string &name)
    {
        TMDIChild *w = nullptr;
        m_form->FindChatWindow(name, w, true);
        return w;
    }
    // Opens the window's menu as a click would (its state is set on opening) and runs one item.
    void run(QMenu *menu, const QString &item)
    {
        // Emitting aboutToShow runs what a real popup runs when it opens, so check marks, submenu
        // contents and enabled states are set before the item is looked up; without it, items
        // whose state is set on opening would still hold their old state.
        Q_EMIT menu->aboutToShow();
        // Looks the item up by object name, first under the menu itself and then inside each child
        // submenu; the first match wins.
        QAction *action = menu->findChild<QAction *>(item);
        if (!action)
            for (QMenu *sub : menu->findChildren<QMenu *>())
                if ((action = sub->findChild<QAction *>(item)))
                    break;
        // Fails the test and reports the name of the item that was not found.
        QVERIFY2(action, qPrintable(item));
        // Fires the action as a click would, so the window builds its command and hands it to
        // ProcessCommand, where MenuForm records it instead of running it.
        action->trigger();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A single TestHome for the whole run; every test function then builds its form inside it.
        m_home = std::make_unique<TestHome>();
        // The sound player is replaced by one that plays nothing and reports success, so events
        // that would make a sound need no audio device.
        SetSoundPlayer([](const std::string &) { return true; });
    }
    void init()
    {
        m_form = std::make_unique<MenuForm>();
        installScriptedPrompts(*m_form);
        // The pairs put mode o with symbol @ and mode v with symbol +. userModesSubmenu relies on
        // this: a nick listed with "@" checks the operator item and one with "+" checks the voice
        // item.
        m_form->Connection.Prefix = {"ov", "@+"};
        // The Status window is opened first so it exists before any other window and its text can
        // be read by windowText. Whatever opening it asked for is then cleared.
        window("Status");
        m_form->commands.clear();
    }
    // Destroying the form also destroys its windows, so the next test starts with no windows open.
    void cleanup() { m_form.reset(); }

    // When picked is empty, the item comes from the window's own menu; otherwise it comes from the
    // nick-list menu with that nick selected. Rows such as "dcc ping" show that the window "!bob"
    // yields "/Ping bob", while Whois and Logfiles keep the "!". The hostile rows put ";;" and
    // "%%...%%" into names, which must still appear only as literal bytes.
    void itemsBuildTheirCommands_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("picked"); // the nick picked in the nick list
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("literal"); // the value that must stand in it as a literal
        const QString none;
        QTest::newRow("dcc whois") << "!bob" << none << "WhoIs1" << "/Whois !bob" << "!bob";
        QTest::newRow("dcc logfile") << "!bob" << none << "Logfile1" << "/Logfiles !bob" << "!bob";
        QTest::newRow("dcc ping") << "!bob" << none << "Ping1" << "/Ping bob" << "bob";
        QTest::newRow("query version") << "bob" << none << "Version1" << "/Versionof bob" << "bob";
        QTest::newRow("query finger") << "bob" << none << "Finger1" << "/Finger bob" << "bob";
        QTest::newRow("query time") << "bob" << none << "Time1" << "/Timeof bob" << "bob";
        QTest::newRow("query ignore") << "bob" << none << "Ignore1" << "/Ignore bob" << "bob";
        QTest::newRow("query notify") << "bob" << none << "Notify2" << "/Notify bob" << "bob";
        QTest::newRow("query dcc send") << "bob" << none << "DCCsend1" << "/DCC SEND bob" << "bob";
        QTest::newRow("query dcc chat") << "bob" << none << "DCCchat1" << "/DCC CHAT bob" << "bob";
        QTest::newRow("query downloads") << "bob" << none << "Downloads1" << "/Downloads bob" << "bob";
        QTest::newRow("hostile query") << "x;;/quit%%FWPassword%%" << none << "WhoIs1"
                                       << "/Whois x;;/quit%%FWPassword%%" << "x;;/quit%%FWPassword%%";
        QTest::newRow("channel who") << "#c" << none << "Who1" << "/Who #c" << "#c";
        QTest::newRow("channel logfile") << "#c" << none << "Logfile2" << "/Logfiles #c" << "#c";
        QTest::newRow("channel part") << "#c" << none << "Part1" << "/Part #c" << "#c";
        QTest::newRow("member whois") << "#c" << "amy" << "WhoIs2" << "/Whois amy" << "amy";
        QTest::newRow("member query") << "#c" << "amy" << "Query1" << "/Query amy" << "amy";
        QTest::newRow("member kick") << "#c" << "amy" << "Kick1" << "/Kick #c amy" << "amy";
        QTest::newRow("member kickban") << "#c" << "amy" << "Ban1" << "/KICKBAN #c amy" << "amy";
        QTest::newRow("member ignore") << "#c" << "amy" << "Ignore2" << "/Ignore amy" << "amy";
        QTest::newRow("member ping") << "#c" << "amy" << "Ping2" << "/Ping amy" << "amy";
        QTest::newRow("member dcc send") << "#c" << "amy" << "Send3" << "/DCC SEND amy" << "amy";
        QTest::newRow("member dcc chat") << "#c" << "amy" << "Chat2" << "/DCC CHAT amy" << "amy";
        QTest::newRow("member logfile") << "#c" << "amy" << "Logfile3" << "/Logfiles amy" << "amy";
        QTest::newRow("member downloads") << "#c" << "amy" << "Downloads2" << "/Downloads amy" << "amy";
        QTest::newRow("hostile member") << "#c" << "a;;b" << "Kick1" << "/Kick #c a;;b" << "a;;b";
    }
    void itemsBuildTheirCommands()
    {
        QFETCH(QString, window);
        QFETCH(QString, picked);
        QFETCH(QString, item);
        QFETCH(QString, command);
        QFETCH(QString, literal);
        TMDIChild *w = this->window(window.toStdString());
        QVERIFY(w);
        // Opening a window can itself hand over commands; only the item's command should remain in
        // the list.
        m_form->commands.clear(); // what opening the window asked for
        QMenu *menu = w->KindMenu();
        if (!picked.isEmpty()) {
            // The nick is added with an empty prefix, user "u" and host "h", and then selected,
            // because UserListMenu acts on SelectedUser.
            NickListAdd(w->NickList, "", picked.toStdString(), "u", "h");
            w->SelectedUser = *NickListFind(w->NickList, picked.toStdString());
            menu = w->UserListMenu();
        }
        run(menu, item);
        // Exactly one command is expected, and its text must match exactly.
        QCOMPARE(m_form->texts(), std::vector<std::string>{command.toStdString()});
        // Beyond the text, the row's value must be marked literal, so that a name such as "a;;b"
        // cannot split or change the command.
        QVERIFY(HoldsLiteral(m_form->commands[0], literal.toStdString()));
    }

    void checkedIgnoreAndNotifyRemove()
    {
        // Both entries are written before the window opens. When the menu opens, bob is found in
        // NotifyList, so the Notify item is checked and running it hands over the removal form
        // "/Notify -R bob".
        m_form->Settings->WriteString(m_form->Profile.Name, "NotifyList", "<bob>");
        m_form->Settings->WriteString(m_form->Profile.Name + ".ignore", "bob!*@*", "<ANY>");
        TMDIChild *w = window("bob");
        run(w->KindMenu(), "Notify2");
        QVERIFY(w->QueryNotify->isChecked());
        QCOMPARE(m_form->texts().back(), std::string("/Notify -R bob"));
    }

    // The Ignore item of an ignored nick ends the ignoring only where the nick's own entry is
    // all that ignores it; an entry that may ignore others too stays, and the status window names
    // the entries instead of a removal that would change nothing.
    void ignoreItemRemovesOnlyTheNicksOwnEntry_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QStringList>("entries"); // the ignore list, in its order
        QTest::addColumn<QString>("command");     // "" when none is run
        QTest::addColumn<QString>("named");       // the entries the status window names; "" for none
        // The same three cases run twice: once through the channel's nick-list item Ignore2 and
        // once through the query window's own item Ignore1. Take the third case: peer with user u
        // and host h.example matches "*!*@h.example", "peer" and "p*!u@*", but not "amy". Those
        // three are named in list order, and nothing is removed.
        for (const auto &[window, item] : {std::pair{"#c", "Ignore2"}, std::pair{"peer", "Ignore1"}}) {
            QTest::addRow("%s: the nick's own entry", item)
                << window << item << QStringList{"peer"} << "/Ignore -R peer" << "";
            QTest::addRow("%s: a mask", item) << window << item << QStringList{"peer!*@*"} << "" << "peer!*@*";
            QTest::addRow("%s: own entry and masks", item)
                << window << item << QStringList{"*!*@h.example", "amy", "peer", "p*!u@*"} << ""
                << "*!*@h.example, peer, p*!u@*";
        }
    }
    void ignoreItemRemovesOnlyTheNicksOwnEntry()
    {
        QFETCH(QString, window);
        QFETCH(QString, item);
        QFETCH(QStringList, entries);
        QFETCH(QString, command);
        QFETCH(QString, named);
        // The section is erased first so that only the row's entries exist, in the order written.
        m_form->Settings->EraseSection(m_form->Profile.Name + ".ignore");
        for (const QString &entry : entries)
            m_form->Settings->WriteString(m_form->Profile.Name + ".ignore", entry.toStdString(), "<QUERY>");
        TMDIChild *w = this->window(window.toStdString());
        QMenu *menu = w->KindMenu();
        // A nick in a channel gets its user and host from the nick list; a query window keeps them
        // on the window itself. Either way, masks such as "p*!u@*" need them in order to match.
        if (w->Kind() == wkChannel) {
            NickListAdd(w->NickList, "", "peer", "u", "h.example");
            w->SelectedUser = *NickListFind(w->NickList, "peer");
            menu = w->UserListMenu();
        } else {
            w->User = "u";
            w->Host = "h.example";
        }
        m_form->commands.clear(); // what opening the window asked for
        run(menu, item);
        // Whether or not anything is removed, the check mark shows that peer was ignored when the
        // menu opened.
        QVERIFY(menu->findChild<QAction *>(item)->isChecked());
        const std::string status = windowText(*m_form, "Status");
        if (command.isEmpty()) {
            QVERIFY(m_form->commands.empty());
            // The status window must show the StillIgnoredBy text with exactly the entries from
            // the row's named column.
            QVERIFY(status.find(m_form->Profile.Lang(Text::StillIgnoredBy, "peer", named.toStdString()))
                    != std::string::npos);
        } else {
            QCOMPARE(m_form->texts(), std::vector<std::string>{command.toStdString()});
            QVERIFY(HoldsLiteral(m_form->commands[0], "peer"));
            // After a plain removal, the StillIgnoredBy text for peer with an empty list must not
            // appear in the status window.
            QVERIFY(status.find(m_form->Profile.Lang(Text::StillIgnoredBy, "peer", "")) == std::string::npos);
        }
    }

    void flashingTogglesTheWindowsOption()
    {
        TMDIChild *w = window("#c");
        m_form->commands.clear(); // what opening the window asked for
        const bool before = w->FlashOnActivity;
        run(w->KindMenu(), "Flashing2");
        QCOMPARE(w->FlashOnActivity, !before);
        // Opening the menu again re-reads FlashOnActivity into the check mark, so the mark follows
        // the toggle. Toggling hands over no command.
        Q_EMIT w->channelmenu->aboutToShow();
        QCOMPARE(w->ChannelFlashing->isChecked(), !before);
        QVERIFY(m_form->commands.empty());
    }

    // The window's own Flashing choice stays when settings are applied again (a /SET of another
    // key, a reload); a change of the flashing key itself reaches every window of its kind.
    void flashingChoiceOutlivesSettingsApplied_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("key");
        QTest::newRow("status") << "Status" << "Flashing3" << "FlashStatus";
        QTest::newRow("channel") << "#c" << "Flashing2" << "FlashChannel";
        QTest::newRow("query") << "bob" << "Flashing1" << "FlashQuery";
        QTest::newRow("dcc chat") << "!bob" << "Flashing1" << "FlashDCC";
    }
    void flashingChoiceOutlivesSettingsApplied()
    {
        QFETCH(QString, window);
        QFETCH(QString, item);
        QFETCH(QString, key);
        // A reference to the profile name, used for every settings write below.
        const std::string &profile = m_form->Profile.Name;
        TMDIChild *w = this->window(window.toStdString());
        QVERIFY(w);
        // A freshly opened window starts from its kind's profile key, for example FlashChannel for
        // "#c".
        const bool setting = m_form->Profile.ProfileBool(key.toStdString());
        QCOMPARE(w->FlashOnActivity, setting);
        run(w->KindMenu(), item);
        QCOMPARE(w->FlashOnActivity, !setting);

        // Another key is flipped and applied, the settings are reloaded and applied again; through
        // all of this the window keeps its toggled choice.
        m_form->Settings->WriteBool(profile, "TimeStamps", !m_form->Profile.ProfileBool("TimeStamps"));
        m_form->ApplySettingsToAll();
        m_form->Profile.ReloadSettings();
        m_form->ApplySettingsToAll();
        QCOMPARE(w->FlashOnActivity, !setting);

        // The key itself changes: the window follows it, and a new toggle holds again.
        m_form->Settings->WriteBool(profile, key.toStdString(), !setting);
        m_form->ApplySettingsToAll();
        QCOMPARE(w->FlashOnActivity, !setting);
        // Only this write shows that a change of the key reaches the window. The window already
        // held !setting before the write above, but here the key moves it back to setting even
        // though it had been toggled. The toggle that follows must then survive one more apply.
        m_form->Settings->WriteBool(profile, key.toStdString(), setting);
        m_form->ApplySettingsToAll();
        QCOMPARE(w->FlashOnActivity, setting);
        run(w->KindMenu(), item);
        m_form->ApplySettingsToAll();
        QCOMPARE(w->FlashOnActivity, !setting);
    }

    void inviteSubmenuListsChannelsWithoutTheNick()
    {
        // #a, #b and #c are open, and amy is listed only in #c. The invite submenu of amy's query
        // must therefore offer exactly #a and #b.
        TMDIChild *a = window("#a");
        window("#b");
        TMDIChild *c = window("#c");
        NickListAdd(c->NickList, "", "amy", "u", "h");
        TMDIChild *query = window("amy");
        // The submenu is filled when the menu opens, so it is opened again further down after amy
        // joins the other channels.
        Q_EMIT query->KindMenu()->aboutToShow();
        const QList<QAction *> items = query->QueryInviteMenu->actions();
        QCOMPARE(items.size(), 2);
        QVERIFY(query->QueryInviteMenu->isEnabled());
        QStringList channels{items[0]->text(), items[1]->text()};
        // The order of the channels in the submenu is not fixed, so the names are sorted before
        // comparing.
        channels.sort();
        QCOMPARE(channels, (QStringList{"#a", "#b"}));
        items[0]->trigger();
        // Triggering an entry invites amy to whichever channel that entry names.
        QCOMPARE(m_form->texts().back(), "/invite amy " + items[0]->text().toStdString());

        // In every channel: nothing to invite to.
        NickListAdd(a->NickList, "", "amy", "u", "h");
        NickListAdd(window("#b")->NickList, "", "amy", "u", "h");
        Q_EMIT query->KindMenu()->aboutToShow();
        // With amy in every open channel the submenu has no entries and is disabled.
        QVERIFY(query->QueryInviteMenu->isEmpty());
        QVERIFY(!query->QueryInviteMenu->isEnabled());
    }

    // Each row gives the nick's prefix, the three commands of the submenu's items in order, and
    // the index of the item checked when the menu opens. For the operator bob, the second item
    // gives "/mode #c +v-o bob bob", which grants voice and removes operator. For cid with no
    // prefix, the last item gives only "/mode #c -" with no nick.
    void userModesSubmenu_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<int>("checked");
        QTest::newRow("operator") << "@" << "bob"
                                  << QStringList{"/mode #c +o- bob", "/mode #c +v-o bob bob", "/mode #c -vo bob bob"}
                                  << 0;
        QTest::newRow("voice") << "+" << "amy"
                               << QStringList{"/mode #c +o- amy", "/mode #c +v- amy", "/mode #c -v amy"} << 1;
        QTest::newRow("no prefix") << "" << "cid"
                                   << QStringList{"/mode #c +o- cid", "/mode #c +v- cid", "/mode #c -"} << 2;
    }
    void userModesSubmenu()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, nick);
        QFETCH(QStringList, commands);
        QFETCH(int, checked);
        TMDIChild *w = window("#c");
        NickListAdd(w->NickList, prefix.toStdString(), nick.toStdString(), "u", "h");
        w->SelectedUser = *NickListFind(w->NickList, nick.toStdString());
        // Opening the nick-list menu sets the check marks of the mode submenu from the selected
        // nick's prefix.
        Q_EMIT w->UserListMenu()->aboutToShow();
        const QList<QAction *> items = w->usermodes->actions();
        QCOMPARE(items.size(), commands.size());
        // Exactly one item is checked: the one at the row's checked index.
        for (int i = 0; i < items.size(); ++i)
            QCOMPARE(items[i]->isChecked(), i == checked);
        for (int i = 0; i < items.size(); ++i) {
            items[i]->trigger();
            QCOMPARE(QString::fromStdString(m_form->texts().back()), commands[i]);
            // A command ending in "-" names no nick, so only the other commands must hold the nick
            // as a literal.
            QVERIFY(commands[i].endsWith('-') || HoldsLiteral(m_form->commands.back(), nick.toStdString()));
        }
        // The last item is labelled with the NoPrefix text of the profile's language.
        QCOMPARE(items.back()->text().toStdString(), m_form->Profile.Lang(Text::NoPrefix));
    }

    void favouritesAreAddedOnce()
    {
        // The first click adds "#a". The second click, reached through "#A", must find it already
        // listed, leaving Favorites as "#a" alone.
        TMDIChild *w = window("#a");
        w->FavouritesButton->click();
        window("#A")->FavouritesButton->click(); // the same window: names ignore case
        QCOMPARE(m_form->Profile.Read("Favorites"), std::string("#a"));
        const std::string status = windowText(*m_form, "Status");
        // The status window shows both outcomes: the added text and the already-listed text.
        QVERIFY(status.find(m_form->Profile.Lang(Text::FavoriteAdded, "#a")) != std::string::npos);
        QVERIFY(status.find(m_form->Profile.Lang(Text::FavoriteAlreadyListed, "#a")) != std::string::npos);
    }

    // A drop on the text view and a drop on the window-bar button must both offer each file to the
    // window's target, meaning the query's nick or the channel's name.
    void droppedFilesAreOfferedWhole_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("onButton");
        QTest::newRow("query view") << "bob" << "bob" << false;
        QTest::newRow("channel view") << "#c" << "#c" << false;
        QTest::newRow("query button") << "bob" << "bob" << true;
    }
    void droppedFilesAreOfferedWhole()
    {
        QFETCH(QString, window);
        QFETCH(QString, target);
        QFETCH(bool, onButton);
        TMDIChild *w = this->window(window.toStdString());
        m_form->commands.clear(); // what opening the window asked for
        // The first path holds a space, ";;" and "%%PROFILE%%". Each must reach the command whole
        // and literal, not be split or substituted.
        const QStringList files{"/tmp/a b;;c %%PROFILE%%.txt", "/tmp/second.txt"};
        std::unique_ptr<QMimeData> mime(FileDrag(files));
        // Drops on the view are sent to its viewport widget; drops on the button go to
        // SwitchButton itself.
        QWidget *receiver = onButton ? static_cast<QWidget *>(w->SwitchButton) : w->TextView->viewport();
        // The enter event must be accepted before the drop is sent, or the receiver would turn the
        // drop down.
        QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(receiver, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(2, 2), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(receiver, &drop);
        QVERIFY(drop.isAccepted());
        // One "/DCC SEND" command is handed over per file, in drop order; with two files that
        // means two commands.
        QCOMPARE(m_form->commands.size(), size_t(2));
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(QString::fromStdString(m_form->commands[i].text()), "/DCC SEND " + target + " " + files[i]);
            QVERIFY(HoldsLiteral(m_form->commands[i], files[i].toStdString()));
        }
    }

    void hoveringFilesOverTheButtonBringsTheWindowUp()
    {
        // The form is shown and exposed so that a window can really become the active one.
        QVERIFY(showExposed(*m_form, 800, 600));
        TMDIChild *w = window("#c");
        QVERIFY(!w->IsActiveForm());
        std::unique_ptr<QMimeData> mime(FileDrag({"/tmp/x.txt"}));
        QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w->SwitchButton, &enter);
        // Dragging files over the button only starts DragHoverTimer, with a 1000 ms interval; the
        // window does not come up at once.
        QVERIFY(w->DragHoverTimer->isActive());
        QCOMPARE(w->DragHoverTimer->interval(), 1000);
        // Leaving in time opens nothing.
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(w->SwitchButton, &leave);
        // Leaving before the timer fires stops it, so the window stays inactive.
        QVERIFY(!w->DragHoverTimer->isActive());
        QVERIFY(!w->IsActiveForm());
        // Staying a second does.
        QCoreApplication::sendEvent(w->SwitchButton, &enter);
        // After the second enter, the test waits up to 3000 ms for the window to become active
        // once the one-second timer has fired.
        QTRY_VERIFY_WITH_TIMEOUT(w->IsActiveForm(), 3000);
        // Once the window is up, the timer is no longer running.
        QVERIFY(!w->DragHoverTimer->isActive());
    }
};

// QTEST_MAIN builds the application object the widgets need and then runs every private slot as a
// test, with init and cleanup around each one.
QTEST_MAIN(TestWindowMenus)
#include "test_windowmenus.moc"
