#pragma once
// The members of a channel: one record per member, kept in the list's order (rank, then nick) by
// a list model of our own that the chat window's nick-list view shows, with the operations the
// protocol handlers use to add, find, read, rename, re-rank, re-address and remove members.
//
// The rows sit in an order-statistics tree (each node knows the size of its subtree) and an index
// by folded nick sits beside them, so a look-up is a hash probe and an insert, a move (a rename or
// a new prefix) or a remove costs O(log n) whatever the size of the channel; a names burst is
// added in one go. The index keys do not depend on the PREFIX symbols: a look-up tries the nick
// and the nick behind each symbol that a listed nick begins with, so a new PREFIX rebuilds
// nothing. Members that tie in the order (equal rank and nick) keep the order they came in.
#include "shared/commirc.h"
#include "shared/palette.h"

#include <QAbstractListModel>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ChatHost;
class TServerConnection;

// One member. Nick, User and Host are stored whole; Prefix is one symbol or empty.
struct TNickRecord
{
    std::string Prefix;  // the member's mode-prefix symbol ("@", "+", ...), empty for none
    std::string SortKey; // the rank of the prefix (NickSortKey)
    std::string Nick;
    std::string User;    // empty until known
    std::string Host;    // empty until known

    bool operator==(const TNickRecord &) const = default;
};

// The rank of a prefix symbol under the connection's PREFIX symbols: "a" for the first
// symbol, "b" for the second ... "y" for the 25th; the 26th and later ones get "y" followed by
// the key of their position less 25 ("ya", "yb", ..., "yy", "yya" ...), so every rank sorts
// after the ones before it and before "z", the key of no prefix or a symbol PREFIX lacks.
std::string NickSortKey(const std::string &prefix, const std::string &prefixSymbols);

// The list's order of two members: sort key, then nick, each compared with a-z folded to upper
// case and every other byte by its value (a string that begins the other comes first).
// Negative, 0 or positive.
int CompareNickRecords(const TNickRecord &a, const TNickRecord &b);

// The nick-list header text: the member count, a blank and the given word (language text 153).
std::string NickListHeaderText(int count, const std::string &word);

// A row's font style and colour as the ".colors" entries and UserlistStyle make them. Styles
// are the stored font-style bits (1 bold, 2 italic, 4 underline, 8 strike-out).
struct TNickRowLook
{
    int StyleSet = 0;     // style bits that are decided for the row ...
    int Style = 0;        // ... and their values; the rest is the view's own font
    bool HasColour = false;
    TColor Colour = 0;
};

// The value of an entry of "<profile>.colors" without its brackets ("" when absent).
using TNickColorsReader = std::function<std::string(const std::string &key)>;

class TNickListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit TNickListModel(QObject *parent = nullptr);
    ~TNickListModel() override;

    // ---------------------------------------------------------------- how rows look
    // Each hook may stay unset: style 1, no colour entries, nobody ignored.
    std::function<unsigned char()> UserlistStyle; // 1 colours, 2 colours and prefix, 4 prefix
    TNickColorsReader ColorsEntry;
    std::function<bool(const TNickRecord &)> IsIgnored;
    // The PREFIX symbols in force (the connection's): they rank the members, and one leading
    // symbol is not part of a nick. Unset: the defaults ("@+").
    std::function<const std::string &()> PrefixSymbols;
    const std::string &Symbols() const { return PrefixSymbols ? PrefixSymbols() : DefaultPrefix[1]; }
    // Takes the PREFIX symbols, the current profile's ".colors" section (through ReadSetting) and
    // its ignore list (IsIgnored with the kind "ANY") from the connection, UserlistStyle from the
    // host's nick-list style.
    void UseConnection(TServerConnection &connection, const ChatHost &host);
    // The text of a row: the nick, or prefix and nick when UserlistStyle is 2 or 4.
    std::string RowText(const TNickRecord &record) const;
    TNickRowLook RowLook(const TNickRecord &record) const;

    // ---------------------------------------------------------------- the rows
    // The list's own kept member and its store (nicklist.cpp).
    struct Member;
    struct Store;

    int Count() const;
    // O(log n); O(1) for the row after the one read last, so a walk in list order is linear.
    const TNickRecord &At(int row) const;
    // The row of a record of this list, -1 for none (nullptr). O(log n).
    int RowOf(const TNickRecord *record) const;
    // How many members have no host yet (the address fetch asks for them).
    int MissingHosts() const;
    // How many members the address fetch has visited to find whom to ask: each member once,
    // whatever the number of asks (the fetch keeps the members not asked yet up to date).
    unsigned long long AddressWalkSteps() const;
    // How many nodes of the row store have had their subtree recounted to put rows in place or
    // take them out: a rename or a new prefix costs the depth of the list, not its size.
    unsigned long long RowStoreSteps() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    // After every change of the number of members.
    void CountChanged(int count);

private:
    friend const TNickRecord *NickListFind(const TNickListModel *, const std::string &);
    friend void NickListAdd(TNickListModel *, const std::string &, const std::string &,
                            const std::string &, const std::string &);
    friend void NickListAddBulk(TNickListModel *, const std::vector<TNickRecord> &, bool);
    friend void NickListRename(TNickListModel *, const std::string &, const std::string &);
    friend void NickListSetPrefix(TNickListModel *, const std::string &, const std::string &);
    friend void NickListSetAddress(TNickListModel *, const std::string &, const std::string &,
                                   const std::string &);
    friend void NickListRemove(TNickListModel *, const std::string &);
    friend void NickListClear(TNickListModel *);
    friend const TNickRecord *NickListNextAddressRequest(TNickListModel *);
    friend void NickListAddressAsked(TNickListModel *, const std::string &);

    Member *Find(const std::string &nick) const;
    // The same for a nick already bare and in upper case.
    Member *FindFolded(const std::string &bare) const;
    // Every member that is the same nick (SameNick with the symbols in force).
    std::vector<Member *> Matches(const std::string &nick) const;
    template <class Visit> void ForEachMatch(const std::string &bare, Visit &&visit) const;
    // Shows a member the store has admitted as a row of its own, where the order puts it.
    void InsertRow(Member *member);
    void RemoveMember(Member *member);
    // Changes a member's place-deciding fields through change, moving its row where they put it.
    void Rekey(Member *member, const std::function<void(Member &)> &change);
    void HostChanged(Member *member, bool hadNoHost);

    std::unique_ptr<Store> m_store;
};
// The member operations. Each takes the list first and compares nicks with SameNick; on a nick
// that is not listed they do nothing. A null list is an empty one.

// The first member in list order that is the same nick, nullptr when none. The pointer stays
// valid until that member is removed or the list cleared.
const TNickRecord *NickListFind(const TNickListModel *tree, const std::string &nick);
// Adds a member, unless the nick is listed (then nothing changes, neither prefix nor address).
// The nick is stored exactly as passed; the prefix is cut to its first symbol.
void NickListAdd(TNickListModel *tree, const std::string &prefix, const std::string &nick,
                 const std::string &user, const std::string &host);
// Adds many members with one sort: the same list as NickListAdd for each record in order, except
// that with updatePrefix a nick already listed (or met earlier in records) has its prefix set as
// NickListSetPrefix does, the rule of a names reply. SortKey of the records is not read.
void NickListAddBulk(TNickListModel *tree, const std::vector<TNickRecord> &records,
                     bool updatePrefix = false);
// The member's record; all fields empty when the nick is not listed.
void NickListGet(const TNickListModel *tree, const std::string &nick, TNickRecord &record);
// Renames a member to BareNick(newNick). A member listed under the new nick already is gone
// (the server has only one of a nick): the renamed member replaces that record.
void NickListRename(TNickListModel *tree, const std::string &oldNick, const std::string &newNick);
// Changes a member's prefix (an empty one removes it) and rank.
void NickListSetPrefix(TNickListModel *tree, const std::string &nick, const std::string &prefix);
// Stores a member's user and host (not shown in the list).
void NickListSetAddress(TNickListModel *tree, const std::string &nick, const std::string &user,
                        const std::string &host);
void NickListRemove(TNickListModel *tree, const std::string &nick);
// Removes every member.
void NickListClear(TNickListModel *tree);
// The next member whose address the fetch asks for: one without a host that was not asked for
// yet in this list, the first such after the member taken last in list order (coming round to
// the start). nullptr when nobody is left to ask. It counts as asked once NickListAddressAsked
// says so, when its request was queued: one that was not is taken again.
const TNickRecord *NickListNextAddressRequest(TNickListModel *tree);
// The member of that nick was asked for: the fetch goes on after it.
void NickListAddressAsked(TNickListModel *tree, const std::string &nick);
