// The nick-list records, their sorted list model and the member operations.
#include "chat/nicklist.h"

#include "chat/chathost.h"
#include "server/serverconnection.h"
#include "shared/commirc.h"
#include "shared/settingsstore.h"
#include "shared/textcodec.h"

#include <QBrush>
#include <QFont>
#include <algorithm>
#include <array>
#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>
#include <set>
#include <string_view>
#include <unordered_map>

namespace {

// The value of a ".colors" entry that leaves the colour alone.
constexpr TColor KeepColour = 0x1FFFFFFF;
// Above this many new members a burst is appended and merged in one pass.
constexpr size_t SingleInsertLimit = 32;

// What SameNick compares of a nick under these symbols.
std::string FoldNick(const std::string &nick, const std::string &prefixSymbols)
{
    std::string bare = BareNick(nick, prefixSymbols);
    for (char &c : bare)
        c = UpperCase(c);
    return bare;
}

std::string FirstSymbol(const std::string &prefix)
{
    return prefix.substr(0, 1);
}

std::vector<std::string> SplitAtCommas(const std::string &text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

// Applies one ".colors" value ("style,colour") to a row's look. A missing value, a short list
// or a number that does not parse ends the work where it stands. With addStyle the style bits
// are added to the ones in force; otherwise the style replaces them.
void ApplyColorsEntry(const std::string &value, bool addStyle, TNickRowLook &look)
{
    const std::vector<std::string> parts = SplitAtCommas(value);
    int style = 0;
    if (!ParseIntegerText(parts[0], style))
        return;
    const int bits = style & 15;
    if (addStyle) {
        look.StyleSet |= bits;
        look.Style |= bits;
    } else {
        look.StyleSet = 15;
        look.Style = bits;
    }
    TColor colour = 0;
    if (parts.size() < 2 || !ParseColorText(parts[1], colour))
        return;
    if (colour != KeepColour) {
        look.HasColour = true;
        look.Colour = colour;
    }
}

} // namespace

std::string NickSortKey(const std::string &prefix, const std::string &prefixSymbols)
{
    if (prefix.empty())
        return "z";
    const size_t at = prefixSymbols.find(prefix);
    if (at == std::string::npos)
        return "z";
    // Letters "a".."y" for ranks 1 to 25; each further 25 ranks add a leading "y".
    size_t rank = at + 1;
    std::string key;
    while (rank > 25) {
        key += 'y';
        rank -= 25;
    }
    key += static_cast<char>('a' + rank - 1);
    return key;
}

int CompareNickRecords(const TNickRecord &a, const TNickRecord &b)
{
    // Keys and nicks are compared one after the other: with one-letter keys this is the same as
    // comparing key + nick, and longer keys keep their rank.
    const int byKey = CompareFolded(a.SortKey, b.SortKey);
    return byKey != 0 ? byKey : CompareFolded(a.Nick, b.Nick);
}

std::string NickListHeaderText(int count, const std::string &word)
{
    return std::to_string(count) + " " + word;
}

// ------------------------------------------------------------------------------------ the model

void TNickListModel::UseConnection(TServerConnection &connection, const ChatHost &host)
{
    PrefixSymbols = [&connection]() -> const std::string & { return connection.Prefix[1]; };
    UserlistStyle = [&host] { return host.NickListStyle(); };
    ColorsEntry = [&profile = connection.Profile](const std::string &key) {
        return profile.ReadSetting(profile.Name + ".colors", key);
    };
    IsIgnored = [&connection](const TNickRecord &record) {
        return connection.IsIgnored(record.Nick, record.User, record.Host, "ANY");
    };
}

std::string TNickListModel::RowText(const TNickRecord &record) const
{
    const unsigned char style = UserlistStyle ? UserlistStyle() : 1;
    return (style == 2 || style == 4) ? record.Prefix + record.Nick : record.Nick;
}

TNickRowLook TNickListModel::RowLook(const TNickRecord &record) const
{
    TNickRowLook look;
    const unsigned char style = UserlistStyle ? UserlistStyle() : 1;
    if (style != 1 && style != 2)
        return look;
    if (!record.Prefix.empty() && ColorsEntry)
        ApplyColorsEntry(ColorsEntry(record.Prefix), false, look);
    if (IsIgnored && IsIgnored(record))
        ApplyColorsEntry(ColorsEntry ? ColorsEntry("!!") : std::string(), true, look);
    return look;
}

int TNickListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Count();
}

QVariant TNickListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() != 0 || index.row() < 0 || index.row() >= Count())
        return {};
    const TNickRecord &record = At(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return toQ(RowText(record));
    case Qt::FontRole: {
        const TNickRowLook look = RowLook(record);
        if (look.StyleSet == 0)
            return {};
        // Only the decided attributes are set: the view's own font fills in the rest.
        QFont font;
        if (look.StyleSet & FontSpec::Bold)
            font.setBold(look.Style & FontSpec::Bold);
        if (look.StyleSet & FontSpec::Italic)
            font.setItalic(look.Style & FontSpec::Italic);
        if (look.StyleSet & FontSpec::Underline)
            font.setUnderline(look.Style & FontSpec::Underline);
        if (look.StyleSet & FontSpec::StrikeOut)
            font.setStrikeOut(look.Style & FontSpec::StrikeOut);
        return font;
    }
    case Qt::ForegroundRole: {
        const TNickRowLook look = RowLook(record);
        if (!look.HasColour)
            return {};
        return QBrush(ToQColor(look.Colour));
    }
    default:
        return {};
    }
}

Qt::ItemFlags TNickListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// ------------------------------------------------------------------------------- the store

// A member as the list holds it: the record, the key it is indexed under, its place among ties,
// and whether the address fetch has asked for it.
struct TNickListModel::Member : TNickRecord
{
    std::string Key; // IndexKey(Nick)
    unsigned long long Serial = 0;
    bool AddressAsked = false;
};

namespace {

using Member = TNickListModel::Member;

// The list's order: rank, nick, then the order the members came in.
struct RowLess
{
    bool operator()(const Member *a, const Member *b) const
    {
        const int order = CompareNickRecords(*a, *b);
        return order != 0 ? order < 0 : a->Serial < b->Serial;
    }
};

// The order-statistics update of a row node, counted: each call recounts one node's subtree, so
// the count is the work the tree has done to put rows in place and take them out.
template <class NodeCItr, class NodeItr, class Cmp, class Alloc>
struct CountedOrderStatistics : __gnu_pbds::tree_order_statistics_node_update<NodeCItr, NodeItr, Cmp, Alloc>
{
    mutable unsigned long long NodeUpdates = 0;

protected:
    void operator()(NodeItr node, NodeCItr end) const
    {
        ++NodeUpdates;
        __gnu_pbds::tree_order_statistics_node_update<NodeCItr, NodeItr, Cmp, Alloc>::operator()(node, end);
    }
};

using RowTree = __gnu_pbds::tree<Member *, __gnu_pbds::null_type, RowLess, __gnu_pbds::rb_tree_tag,
                                 CountedOrderStatistics>;

// The key a member is indexed under, whatever the PREFIX symbols: the nick in upper case without
// a leading "!", cut at a later "!", without trailing blanks. BareNick under any symbols is this
// key, or the key without its first byte when that byte is one of the symbols.
std::string IndexKey(const std::string &nick)
{
    const size_t begin = !nick.empty() && nick[0] == '!' ? 1 : 0;
    size_t end = nick.find('!', begin + 1);
    if (end == std::string::npos)
        end = nick.size();
    while (end > begin && nick[end - 1] == ' ')
        --end;
    return UpperCase(nick.substr(begin, end - begin));
}

// What SameNick compares of a member with that key under these symbols.
std::string_view KeyBareNick(std::string_view key, const std::string &symbols)
{
    if (!key.empty() && symbols.find(key[0]) != std::string::npos)
        return key.substr(1);
    if (!key.empty() && key[0] == '!')
        return {}; // BareNick cuts a nick at its first "!"
    return key;
}

} // namespace

struct TNickListModel::Store
{
    RowTree Rows;
    // Members added in one burst, shown after the rows until they are sorted in (NickListAddBulk).
    std::vector<Member *> Tail;
    // Owns the members.
    std::unordered_multimap<std::string, std::unique_ptr<Member>> Index;
    // How many keys begin with each byte: a look-up tries the nick behind a symbol only when a key
    // begins with that symbol.
    std::array<int, 256> KeyStarts{};
    unsigned long long NextSerial = 0;
    int MissingHosts = 0;

    // The members the address fetch may still ask for, in list order; made at its first use.
    std::set<Member *, RowLess> Unasked;
    bool UnaskedMade = false;
    unsigned long long AddressWalkSteps = 0; // members visited to make Unasked
    // Where the fetch took its last member: that member while it is listed, else a copy of its
    // place.
    Member *AskedLast = nullptr;
    Member AskedPlace;
    bool HasAskedPlace = false;

    // The row At read last, for a walk in list order.
    mutable int CachedRow = -1;
    mutable RowTree::iterator Cached;

    bool Waiting(const Member *m) const { return m->Host.empty() && !m->AddressAsked; }
    void Changed() { CachedRow = -1; }
    void IndexAdd(std::unique_ptr<Member> member)
    {
        if (!member->Key.empty())
            ++KeyStarts[static_cast<unsigned char>(member->Key[0])];
        std::string key = member->Key;
        Index.emplace(std::move(key), std::move(member));
    }
    std::unique_ptr<Member> IndexTake(Member *member)
    {
        auto [first, last] = Index.equal_range(member->Key);
        for (auto it = first; it != last; ++it) {
            if (it->second.get() == member) {
                if (!member->Key.empty())
                    --KeyStarts[static_cast<unsigned char>(member->Key[0])];
                std::unique_ptr<Member> taken = std::move(it->second);
                Index.erase(it);
                return taken;
            }
        }
        return nullptr;
    }
    // Takes a new member into the index; among members that tie in the order it comes last.
    Member *Admit(std::unique_ptr<Member> member)
    {
        Member *raw = member.get();
        raw->Serial = NextSerial++;
        MissingHosts += raw->Host.empty();
        IndexAdd(std::move(member));
        return raw;
    }
    // Puts an admitted member among the rows (and among those to ask for, once that set is made).
    void Place(Member *m)
    {
        Rows.insert(m);
        if (UnaskedMade && Waiting(m))
            Unasked.insert(m);
    }
    void UnaskedRemove(Member *m)
    {
        if (UnaskedMade)
            Unasked.erase(m);
    }
};

TNickListModel::TNickListModel(QObject *parent) : QAbstractListModel(parent), m_store(std::make_unique<Store>()) {}

TNickListModel::~TNickListModel() = default;

int TNickListModel::Count() const
{
    return static_cast<int>(m_store->Rows.size() + m_store->Tail.size());
}

int TNickListModel::MissingHosts() const
{
    return m_store->MissingHosts;
}

unsigned long long TNickListModel::AddressWalkSteps() const
{
    return m_store->AddressWalkSteps;
}

unsigned long long TNickListModel::RowStoreSteps() const
{
    return m_store->Rows.NodeUpdates;
}

const TNickRecord &TNickListModel::At(int row) const
{
    Store &store = *m_store;
    const int inTree = static_cast<int>(store.Rows.size());
    if (row >= inTree)
        return *store.Tail[static_cast<size_t>(row - inTree)];
    if (store.CachedRow >= 0 && row == store.CachedRow + 1)
        ++store.Cached;
    else if (row != store.CachedRow)
        store.Cached = store.Rows.find_by_order(static_cast<size_t>(row));
    store.CachedRow = row;
    return **store.Cached;
}

int TNickListModel::RowOf(const TNickRecord *record) const
{
    if (!record)
        return -1;
    const Member *member = static_cast<const Member *>(record);
    const auto &tail = m_store->Tail;
    if (const auto it = std::find(tail.begin(), tail.end(), member); it != tail.end())
        return static_cast<int>(m_store->Rows.size() + static_cast<size_t>(it - tail.begin()));
    return static_cast<int>(m_store->Rows.order_of_key(const_cast<Member *>(member)));
}

template <class Visit> void TNickListModel::ForEachMatch(const std::string &bare, Visit &&visit) const
{
    const Store &store = *m_store;
    const std::string &symbols = Symbols();
    auto visitKey = [&](const std::string &key) {
        auto [first, last] = store.Index.equal_range(key);
        for (auto it = first; it != last; ++it)
            visit(it->second.get());
    };
    // A key is the bare nick itself unless it begins with a symbol or "!" (KeyBareNick).
    if (bare.empty() || (bare[0] != '!' && symbols.find(bare[0]) == std::string::npos))
        visitKey(bare);
    // A listed nick that begins with what is a prefix symbol now is the same nick as its rest.
    for (const char symbol : symbols)
        if (store.KeyStarts[static_cast<unsigned char>(symbol)] > 0)
            visitKey(symbol + bare);
}

std::vector<TNickListModel::Member *> TNickListModel::Matches(const std::string &nick) const
{
    std::vector<Member *> found;
    ForEachMatch(FoldNick(nick, Symbols()), [&found](Member *m) { found.push_back(m); });
    return found;
}

TNickListModel::Member *TNickListModel::FindFolded(const std::string &bare) const
{
    // Several members of the same nick (listed before a new PREFIX made them so): the first in
    // list order.
    const auto &tail = m_store->Tail;
    auto inTail = [&tail](Member *m) { return !tail.empty() && std::find(tail.begin(), tail.end(), m) != tail.end(); };
    Member *best = nullptr;
    ForEachMatch(bare, [&](Member *m) {
        if (!best) {
            best = m;
            return;
        }
        const bool mTail = inTail(m), bestTail = inTail(best);
        if (mTail != bestTail ? !mTail : RowLess()(m, best))
            best = m;
    });
    return best;
}

TNickListModel::Member *TNickListModel::Find(const std::string &nick) const
{
    return FindFolded(FoldNick(nick, Symbols()));
}

void TNickListModel::InsertRow(Member *member)
{
    Store &store = *m_store;
    const int row = static_cast<int>(store.Rows.order_of_key(member));
    beginInsertRows(QModelIndex(), row, row);
    store.Changed();
    store.Place(member);
    endInsertRows();
    Q_EMIT CountChanged(Count());
}

void TNickListModel::RemoveMember(Member *member)
{
    Store &store = *m_store;
    const int row = RowOf(member);
    beginRemoveRows(QModelIndex(), row, row);
    store.Changed();
    store.Rows.erase(member);
    store.UnaskedRemove(member);
    store.MissingHosts -= member->Host.empty();
    if (store.AskedLast == member) {
        store.AskedPlace.SortKey = member->SortKey;
        store.AskedPlace.Nick = member->Nick;
        store.AskedPlace.Serial = member->Serial;
        store.AskedLast = nullptr;
    }
    const std::unique_ptr<Member> gone = store.IndexTake(member);
    endRemoveRows();
    Q_EMIT CountChanged(Count());
}

void TNickListModel::Rekey(Member *member, const std::function<void(Member &)> &change)
{
    Store &store = *m_store;
    const int oldRow = RowOf(member);
    // Where the changed member goes: among the other rows, before every row its new place sorts
    // before.
    Member probe;
    probe.SortKey = member->SortKey;
    probe.Nick = member->Nick;
    change(probe);
    probe.Serial = member->Serial;
    const RowLess less;
    int newRow = static_cast<int>(store.Rows.order_of_key(&probe));
    if (less(member, &probe))
        --newRow; // it counted itself
    const bool moves = newRow != oldRow;
    if (moves)
        beginMoveRows(QModelIndex(), oldRow, oldRow, QModelIndex(), newRow < oldRow ? newRow : newRow + 1);
    store.Changed();
    store.Rows.erase(member);
    store.UnaskedRemove(member);
    if (probe.Nick == member->Nick) {
        change(*member);
    } else {
        std::unique_ptr<Member> owned = store.IndexTake(member);
        change(*member);
        member->Key = IndexKey(member->Nick);
        store.IndexAdd(std::move(owned));
    }
    store.Place(member);
    if (moves)
        endMoveRows();
    const QModelIndex changed = index(newRow);
    Q_EMIT dataChanged(changed, changed);
}

void TNickListModel::HostChanged(Member *member, bool hadNoHost)
{
    Store &store = *m_store;
    store.MissingHosts += static_cast<int>(member->Host.empty()) - static_cast<int>(hadNoHost);
    if (store.UnaskedMade) {
        if (store.Waiting(member))
            store.Unasked.insert(member);
        else if (!member->AddressAsked) // an asked member left the set when it was asked
            store.Unasked.erase(member);
    }
}

// ------------------------------------------------------------------------------- the operations

const TNickRecord *NickListFind(const TNickListModel *tree, const std::string &nick)
{
    return tree ? tree->Find(nick) : nullptr;
}

void NickListAdd(TNickListModel *tree, const std::string &prefix, const std::string &nick,
                 const std::string &user, const std::string &host)
{
    // A nick that is nothing but a prefix symbol or "!" would be a blank row.
    if (!tree || BareNick(nick, tree->Symbols()).empty() || tree->Find(nick))
        return;
    auto member = std::make_unique<TNickListModel::Member>();
    member->Prefix = FirstSymbol(prefix);
    member->SortKey = NickSortKey(member->Prefix, tree->Symbols());
    member->Nick = nick;
    member->User = user;
    member->Host = host;
    member->Key = IndexKey(nick);
    tree->InsertRow(tree->m_store->Admit(std::move(member)));
}

void NickListAddBulk(TNickListModel *tree, const std::vector<TNickRecord> &records, bool updatePrefix)
{
    if (!tree)
        return;
    using Member = TNickListModel::Member;
    const std::string &symbols = tree->Symbols();
    TNickListModel::Store &store = *tree->m_store;
    // The burst's members go into the index at once (so a nick met twice is found), and into the
    // rows below.
    const unsigned long long firstSerial = store.NextSerial;
    std::vector<Member *> fresh;
    store.Index.reserve(store.Index.size() + records.size());
    for (const TNickRecord &in : records) {
        std::string key = IndexKey(in.Nick);
        const std::string_view bare = KeyBareNick(key, symbols);
        if (bare.empty())
            continue;
        Member *listed = bare.size() == key.size() ? tree->FindFolded(key) : tree->FindFolded(std::string(bare));
        if (listed) {
            if (!updatePrefix)
                continue;
            if (listed->Serial >= firstSerial) {
                // Met earlier in this burst, not in the rows yet.
                listed->Prefix = FirstSymbol(in.Prefix);
                listed->SortKey = NickSortKey(listed->Prefix, symbols);
            } else {
                NickListSetPrefix(tree, in.Nick, in.Prefix);
            }
            continue;
        }
        auto member = std::make_unique<Member>();
        member->Prefix = FirstSymbol(in.Prefix);
        member->SortKey = NickSortKey(member->Prefix, symbols);
        member->Nick = in.Nick;
        member->User = in.User;
        member->Host = in.Host;
        member->Key = std::move(key);
        fresh.push_back(store.Admit(std::move(member)));
    }
    if (fresh.empty())
        return;

    const int oldCount = static_cast<int>(store.Rows.size());
    const int added = static_cast<int>(fresh.size());
    if (fresh.size() <= SingleInsertLimit && oldCount > 0) {
        // A few joiners: one row each keeps the view's layout work small.
        for (Member *member : fresh)
            tree->InsertRow(member);
        return;
    }
    if (oldCount == 0) {
        tree->beginInsertRows(QModelIndex(), 0, added - 1);
        store.Changed();
        for (Member *member : fresh)
            store.Place(member);
        tree->endInsertRows();
        Q_EMIT tree->CountChanged(tree->Count());
        return;
    }
    // The burst goes in behind the listed members first, then is sorted in as one change of
    // the layout: the view moves its picked row along instead of laying out row after row.
    tree->beginInsertRows(QModelIndex(), oldCount, oldCount + added - 1);
    store.Tail = fresh;
    tree->endInsertRows();
    Q_EMIT tree->layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = tree->persistentIndexList();
    std::vector<const TNickRecord *> held;
    held.reserve(static_cast<size_t>(from.size()));
    for (const QModelIndex &index : from)
        held.push_back(index.isValid() ? &tree->At(index.row()) : nullptr);
    store.Tail.clear();
    store.Changed();
    for (Member *member : fresh)
        store.Place(member);
    QModelIndexList to;
    to.reserve(from.size());
    for (size_t i = 0; i < held.size(); ++i)
        to.push_back(held[i] ? tree->index(tree->RowOf(held[i]), from[static_cast<qsizetype>(i)].column())
                             : QModelIndex());
    tree->changePersistentIndexList(from, to);
    Q_EMIT tree->layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    Q_EMIT tree->CountChanged(tree->Count());
}

void NickListGet(const TNickListModel *tree, const std::string &nick, TNickRecord &record)
{
    const TNickRecord *found = NickListFind(tree, nick);
    record = found ? *found : TNickRecord();
}

void NickListRename(TNickListModel *tree, const std::string &oldNick, const std::string &newNick)
{
    if (!tree)
        return;
    const std::string bare = BareNick(newNick, tree->Symbols());
    if (bare.empty())
        return;
    TNickListModel::Member *member = tree->Find(oldNick);
    if (!member)
        return;
    // The server knows one member of a nick: one listed under the new nick already has gone.
    for (TNickListModel::Member *other : tree->Matches(bare))
        if (other != member)
            tree->RemoveMember(other);
    tree->Rekey(member, [&bare](TNickListModel::Member &m) { m.Nick = bare; });
}

void NickListSetPrefix(TNickListModel *tree, const std::string &nick, const std::string &prefix)
{
    if (!tree)
        return;
    TNickListModel::Member *member = tree->Find(nick);
    if (!member)
        return;
    const std::string symbol = FirstSymbol(prefix);
    const std::string key = NickSortKey(symbol, tree->Symbols());
    if (member->Prefix == symbol && member->SortKey == key)
        return;
    tree->Rekey(member, [&symbol, &key](TNickListModel::Member &m) {
        m.Prefix = symbol;
        m.SortKey = key;
    });
}

void NickListSetAddress(TNickListModel *tree, const std::string &nick, const std::string &user,
                        const std::string &host)
{
    if (!tree)
        return;
    TNickListModel::Member *member = tree->Find(nick);
    if (!member || (member->User == user && member->Host == host))
        return;
    const bool hadNoHost = member->Host.empty();
    member->User = user;
    member->Host = host;
    tree->HostChanged(member, hadNoHost);
    // The text does not show the address, but whether the member is ignored may now differ.
    const QModelIndex changed = tree->index(tree->RowOf(member));
    Q_EMIT tree->dataChanged(changed, changed);
}

void NickListRemove(TNickListModel *tree, const std::string &nick)
{
    if (!tree)
        return;
    if (TNickListModel::Member *member = tree->Find(BareNick(nick, tree->Symbols())))
        tree->RemoveMember(member);
}

void NickListClear(TNickListModel *tree)
{
    if (!tree || tree->Count() == 0)
        return;
    tree->beginResetModel();
    TNickListModel::Store &store = *tree->m_store;
    store.Changed();
    store.Rows.clear();
    store.Tail.clear();
    store.Unasked.clear();
    store.UnaskedMade = false;
    store.AskedLast = nullptr;
    store.HasAskedPlace = false;
    store.Index.clear();
    store.KeyStarts.fill(0);
    store.MissingHosts = 0;
    tree->endResetModel();
    Q_EMIT tree->CountChanged(0);
}

const TNickRecord *NickListNextAddressRequest(TNickListModel *tree)
{
    if (!tree)
        return nullptr;
    TNickListModel::Store &store = *tree->m_store;
    if (store.MissingHosts == 0)
        return nullptr;
    if (!store.UnaskedMade) {
        // Made once, in list order, then kept up to date by every change.
        for (TNickListModel::Member *member : store.Rows) {
            ++store.AddressWalkSteps;
            if (store.Waiting(member))
                store.Unasked.insert(store.Unasked.end(), member);
        }
        store.UnaskedMade = true;
    }
    if (store.Unasked.empty())
        return nullptr;
    auto next = store.Unasked.begin();
    if (store.AskedLast)
        next = store.Unasked.upper_bound(store.AskedLast);
    else if (store.HasAskedPlace)
        next = store.Unasked.upper_bound(&store.AskedPlace);
    if (next == store.Unasked.end())
        next = store.Unasked.begin();
    return *next;
}

void NickListAddressAsked(TNickListModel *tree, const std::string &nick)
{
    if (!tree)
        return;
    TNickListModel::Member *member = tree->Find(nick);
    if (!member)
        return;
    TNickListModel::Store &store = *tree->m_store;
    store.UnaskedRemove(member);
    member->AddressAsked = true;
    store.AskedLast = member;
    store.HasAskedPlace = true;
}
