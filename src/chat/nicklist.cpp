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

namespace {

// The value of a ".colors" entry that leaves the colour alone.
constexpr TColor KeepColour = 0x1FFFFFFF;
// Above this many new members a burst is appended and merged in one pass.
constexpr size_t SingleInsertLimit = 32;

// The index key of a nick: what SameNick compares.
std::string FoldNick(const std::string &nick, const std::string &prefixSymbols)
{
    return UpperCase(BareNick(nick, prefixSymbols));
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

TNickListModel::TNickListModel(QObject *parent) : QAbstractListModel(parent) {}

TNickListModel::~TNickListModel() = default;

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

int TNickListModel::LowerBound(const TNickRecord &record) const
{
    const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), record,
                                     [](const std::unique_ptr<TNickRecord> &row, const TNickRecord &r) {
                                         return CompareNickRecords(*row, r) < 0;
                                     });
    return static_cast<int>(it - m_rows.begin());
}

int TNickListModel::UpperBound(const TNickRecord &record) const
{
    const auto it = std::upper_bound(m_rows.begin(), m_rows.end(), record,
                                     [](const TNickRecord &r, const std::unique_ptr<TNickRecord> &row) {
                                         return CompareNickRecords(r, *row) < 0;
                                     });
    return static_cast<int>(it - m_rows.begin());
}

int TNickListModel::RowOf(const TNickRecord *record) const
{
    if (!record)
        return -1;
    for (int row = LowerBound(*record); row < Count(); ++row) {
        if (m_rows[static_cast<size_t>(row)].get() == record)
            return row;
        if (CompareNickRecords(At(row), *record) != 0)
            break;
    }
    return -1;
}

void TNickListModel::RefreshIndex() const
{
    const std::string &symbols = Symbols();
    if (symbols == m_indexSymbols)
        return;
    m_index.clear();
    m_index.reserve(m_rows.size());
    for (const auto &row : m_rows)
        m_index.emplace(FoldNick(row->Nick, symbols), row.get());
    m_indexSymbols = symbols;
}

void TNickListModel::IndexAdd(TNickRecord *record)
{
    m_index.emplace(FoldNick(record->Nick, Symbols()), record);
}

void TNickListModel::IndexRemove(TNickRecord *record)
{
    auto [first, last] = m_index.equal_range(FoldNick(record->Nick, Symbols()));
    for (auto it = first; it != last; ++it) {
        if (it->second == record) {
            m_index.erase(it);
            return;
        }
    }
}

TNickRecord *TNickListModel::Find(const std::string &nick) const
{
    RefreshIndex();
    auto [first, last] = m_index.equal_range(FoldNick(nick, Symbols()));
    if (first == last)
        return nullptr;
    // Several members of the same nick (a rename onto a listed nick): the first in list order.
    TNickRecord *best = first->second;
    if (std::next(first) != last) {
        int bestRow = RowOf(best);
        for (auto it = std::next(first); it != last; ++it) {
            const int row = RowOf(it->second);
            if (row >= 0 && (bestRow < 0 || row < bestRow)) {
                best = it->second;
                bestRow = row;
            }
        }
    }
    return best;
}

void TNickListModel::InsertRecord(std::unique_ptr<TNickRecord> record)
{
    const int row = UpperBound(*record);
    beginInsertRows(QModelIndex(), row, row);
    TNickRecord *raw = record.get();
    m_rows.insert(m_rows.begin() + row, std::move(record));
    IndexAdd(raw);
    m_missingHosts += raw->Host.empty();
    endInsertRows();
    Q_EMIT CountChanged(Count());
}

void TNickListModel::Reposition(TNickRecord *record, int oldRow)
{
    // Bounds of the record's place among the other rows (still sorted without it); a stable
    // sort keeps the tied rows that stood before it before it, so its place is oldRow held
    // within those bounds.
    const int others = Count() - 1;
    auto otherAt = [&](int i) -> const TNickRecord & { return At(i < oldRow ? i : i + 1); };
    int lo = 0, hi = others;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (CompareNickRecords(otherAt(mid), *record) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    const int lower = lo;
    hi = others;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (CompareNickRecords(*record, otherAt(mid)) < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    const int upper = lo;
    const int newRow = std::clamp(oldRow, lower, upper);
    if (newRow != oldRow) {
        beginMoveRows(QModelIndex(), oldRow, oldRow, QModelIndex(), newRow < oldRow ? newRow : newRow + 1);
        auto base = m_rows.begin();
        if (newRow < oldRow)
            std::rotate(base + newRow, base + oldRow, base + oldRow + 1);
        else
            std::rotate(base + oldRow, base + oldRow + 1, base + newRow + 1);
        endMoveRows();
    }
    const QModelIndex changed = index(newRow);
    Q_EMIT dataChanged(changed, changed);
}

void TNickListModel::RemoveRow(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
    IndexRemove(m_rows[static_cast<size_t>(row)].get());
    m_missingHosts -= m_rows[static_cast<size_t>(row)]->Host.empty();
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
    Q_EMIT CountChanged(Count());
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
    auto record = std::make_unique<TNickRecord>();
    record->Prefix = FirstSymbol(prefix);
    record->SortKey = NickSortKey(record->Prefix, tree->Symbols());
    record->Nick = nick;
    record->User = user;
    record->Host = host;
    tree->InsertRecord(std::move(record));
}

void NickListAddBulk(TNickListModel *tree, const std::vector<TNickRecord> &records, bool updatePrefix)
{
    if (!tree)
        return;
    tree->RefreshIndex();
    const std::string &symbols = tree->Symbols();
    TNickListModel::Rows fresh;
    std::unordered_map<std::string, TNickRecord *> freshIndex;
    freshIndex.reserve(records.size());
    for (const TNickRecord &in : records) {
        std::string key = FoldNick(in.Nick, symbols);
        if (key.empty())
            continue;
        if (tree->m_index.count(key)) {
            if (updatePrefix)
                NickListSetPrefix(tree, in.Nick, in.Prefix);
            continue;
        }
        if (auto it = freshIndex.find(key); it != freshIndex.end()) {
            if (updatePrefix) {
                it->second->Prefix = FirstSymbol(in.Prefix);
                it->second->SortKey = NickSortKey(it->second->Prefix, symbols);
            }
            continue;
        }
        auto record = std::make_unique<TNickRecord>();
        record->Prefix = FirstSymbol(in.Prefix);
        record->SortKey = NickSortKey(record->Prefix, symbols);
        record->Nick = in.Nick;
        record->User = in.User;
        record->Host = in.Host;
        freshIndex.emplace(std::move(key), record.get());
        fresh.push_back(std::move(record));
    }
    if (fresh.empty())
        return;

    auto before = [](const std::unique_ptr<TNickRecord> &a, const std::unique_ptr<TNickRecord> &b) {
        return CompareNickRecords(*a, *b) < 0;
    };
    if (fresh.size() <= SingleInsertLimit && tree->Count() > 0) {
        // A few joiners: one row each keeps the view's layout work small.
        for (auto &record : fresh)
            tree->InsertRecord(std::move(record));
        return;
    }
    // A stable sort of the burst, then a stable merge behind the listed members: the order that
    // adding them one after the other gives.
    std::stable_sort(fresh.begin(), fresh.end(), before);
    const int oldCount = tree->Count();
    const int added = static_cast<int>(fresh.size());
    tree->beginInsertRows(QModelIndex(), oldCount, oldCount + added - 1);
    tree->m_rows.reserve(tree->m_rows.size() + fresh.size());
    for (auto &record : fresh) {
        tree->IndexAdd(record.get());
        tree->m_missingHosts += record->Host.empty();
        tree->m_rows.push_back(std::move(record));
    }
    tree->endInsertRows();
    if (oldCount > 0) {
        Q_EMIT tree->layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList from = tree->persistentIndexList();
        std::vector<const TNickRecord *> held;
        held.reserve(static_cast<size_t>(from.size()));
        for (const QModelIndex &index : from)
            held.push_back(index.isValid() ? &tree->At(index.row()) : nullptr);
        std::inplace_merge(tree->m_rows.begin(), tree->m_rows.begin() + oldCount, tree->m_rows.end(), before);
        QModelIndexList to;
        to.reserve(from.size());
        for (size_t i = 0; i < held.size(); ++i)
            to.push_back(held[i] ? tree->index(tree->RowOf(held[i]), from[static_cast<qsizetype>(i)].column())
                                 : QModelIndex());
        tree->changePersistentIndexList(from, to);
        Q_EMIT tree->layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }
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
    TNickRecord *record = tree->Find(oldNick);
    if (!record)
        return;
    const int oldRow = tree->RowOf(record);
    tree->IndexRemove(record);
    record->Nick = bare;
    tree->IndexAdd(record);
    tree->Reposition(record, oldRow);
}

void NickListSetPrefix(TNickListModel *tree, const std::string &nick, const std::string &prefix)
{
    if (!tree)
        return;
    TNickRecord *record = tree->Find(nick);
    if (!record)
        return;
    const std::string symbol = FirstSymbol(prefix);
    const std::string key = NickSortKey(symbol, tree->Symbols());
    if (record->Prefix == symbol && record->SortKey == key)
        return;
    const int oldRow = tree->RowOf(record);
    record->Prefix = symbol;
    record->SortKey = key;
    tree->Reposition(record, oldRow);
}

void NickListSetAddress(TNickListModel *tree, const std::string &nick, const std::string &user,
                        const std::string &host)
{
    if (!tree)
        return;
    TNickRecord *record = tree->Find(nick);
    if (!record || (record->User == user && record->Host == host))
        return;
    tree->m_missingHosts += static_cast<int>(host.empty()) - static_cast<int>(record->Host.empty());
    record->User = user;
    record->Host = host;
    // The text does not show the address, but whether the member is ignored may now differ.
    const QModelIndex changed = tree->index(tree->RowOf(record));
    Q_EMIT tree->dataChanged(changed, changed);
}

void NickListRemove(TNickListModel *tree, const std::string &nick)
{
    if (!tree)
        return;
    const TNickRecord *record = tree->Find(BareNick(nick, tree->Symbols()));
    if (record)
        tree->RemoveRow(tree->RowOf(record));
}

void NickListClear(TNickListModel *tree)
{
    if (!tree || tree->m_rows.empty())
        return;
    tree->beginResetModel();
    tree->m_index.clear();
    tree->m_rows.clear();
    tree->m_missingHosts = 0;
    tree->endResetModel();
    Q_EMIT tree->CountChanged(0);
}
