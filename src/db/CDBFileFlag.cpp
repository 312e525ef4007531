/*
 * Decides which combinations of file flag bits may occur and translates filter kinds into lists of
 * flag words for SQL. A kind is looked up as pairs of required and excluded bits, these are
 * expanded to the valid words by CDBFlags, and the joined texts are kept for later calls. A change
 * to isValid() therefore changes the lists as well.
 */
#include "db/CDBFileFlag.h"

#include <QMetaEnum>

#include "threading/logging/CLogStream.h"

namespace {

// A bit in neither mask may be set or clear.
struct FilterSet
{
    quint32 required;
    quint32 excluded;
};

constexpr quint32 D = CDBFileFlag::Directory;
constexpr quint32 T = CDBFileFlag::Trashed;
constexpr quint32 V = CDBFileFlag::Visible;
constexpr quint32 VC = CDBFileFlag::VersionConflict;
constexpr quint32 NC = CDBFileFlag::NameConflict;
constexpr quint32 VI = CDBFileFlag::Virtual;
constexpr quint32 IP = CDBFileFlag::InvalidPathName;
constexpr quint32 OA = CDBFileFlag::OfflineAvailable;

// Must equal the number of cases in filterSets(); getSqlList() builds and accepts kinds below it.
constexpr int FilterKinds = 30;

// Kinds 25 and 27 admit the union of several sets; the others one set each.
QVector<FilterSet> filterSets(int kind)
{
    // Kind 6 needs Directory and Visible without Trashed and expands to 5,21,37,53,69,85,101,117.
    // Kind 18 gives just 7,71, as isValid() rules out the other combinations.
    switch (kind) {
    case 0: return { { D, 0 } };
    case 1: return { { 0, D } };
    case 2: return { { 0, 0 } };
    case 3: return { { D, T } };
    case 4: return { { 0, D | T } };
    case 5: return { { 0, T } };
    case 6: return { { D | V, T } };
    case 7: return { { V, D | T } };
    case 8: return { { V, T } };
    case 9: return { { D | V, T | VI } };
    case 10: return { { V, D | T | VI } };
    case 11: return { { V, T | VI } };
    case 12: return { { D | V | VI, T } };
    case 13: return { { V | VI, D | T } };
    case 14: return { { V | VI, T } };
    case 15: return { { D | T, 0 } };
    case 16: return { { T, D } };
    case 17: return { { T, 0 } };
    case 18: return { { D | T | V, 0 } };
    case 19: return { { T | V, D } };
    case 20: return { { T | V, 0 } };
    case 21: return { { V, 0 } };
    case 22: return { { VC, D } };
    case 23: return { { NC, D } };
    case 24: return { { NC, 0 } };
    case 25: return { { NC, 0 }, { VC, 0 } };
    case 26: return { { T | VC, 0 } };
    case 27: return { { NC, T }, { VC, T }, { IP, T } };
    case 28: return { { OA, D } };
    case 29: return { { 0, D | OA } };
    default: return {};
    }
}

} // namespace

bool CDBFileFlag::isValid(quint32 flags) const
{
    // An entry that is not a directory must be visible, so 0 and a lone Trashed are invalid.
    if ((flags & (Directory | Visible)) == 0)
        return false;
    if ((flags & Trashed) && (flags & (NameConflict | Virtual)))
        return false;
    // Version conflicts and offline availability apply to files, so 0x9 is rejected.
    if ((flags & Directory) && (flags & (VersionConflict | OfflineAvailable)))
        return false;
    return true;
}

QString CDBFileFlag::getSqlList(int kind) const
{
    // Lists are a function of the kind alone, and statements ask for them
    // per row they look up: made once.
    static const QVector<QString> lists = [] {
        const CDBFileFlag flags;
        QVector<QString> made;
        for (int k = 0; k < FilterKinds; ++k)
            made.append(flags.makeSqlList(k));
        return made;
    }();
    if (kind < 0 || kind >= lists.size() || lists.at(kind).isEmpty()) {
        ZQ_ASSERT(false);
        return QString();
    }
    return lists.at(kind);
}

QString CDBFileFlag::makeSqlList(int kind) const
{
    const QVector<FilterSet> sets = filterSets(kind);
    if (sets.isEmpty())
        return QString();
    // A set, because the pairs can overlap: 28 (Visible, VersionConflict, NameConflict) meets both
    // pairs of kind 25 but must be listed once.
    QSet<int> values;
    for (const FilterSet &set : sets)
        values.unite(getValueSet(set.required, set.excluded));
    return joinValues(values);
}

quint32 CDBFileFlag::allFlags() const
{
    static const quint32 mask = orOfValues(QMetaEnum::fromType<Flag>());
    return mask;
}
