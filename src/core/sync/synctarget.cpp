/*
 * Sorts the names a target lists. isLeftover separates sync-tool debris from files to keep.
 * packSequenceOf reads the number of a pack named "<digits>.qvp". conflictCopySequenceOf reads the
 * number at the front of a sync tool's renamed copy of a pack. isLeftover asks
 * conflictCopySequenceOf first, so a pack's conflict copy is kept even when its name holds a
 * marker that would otherwise drop it. Both readers use sequenceOfDigits, which accepts only
 * decimal digits without leading zeros.
 */
#include "core/sync/synctarget.h"

bool SyncTarget::isLeftover(const QString& name)
{
    static const QString endings[] = {QStringLiteral("~"), QStringLiteral(".tmp"),
                                      QStringLiteral(".part"), QStringLiteral(".partial"),
                                      QStringLiteral(".crdownload")};
    if (name.isEmpty() || name.startsWith(u'.') || name.startsWith(u'~'))
        return true;
    // This runs before the marker test, so "2.sync-conflict-…qvp" yields 2 here and is kept.
    // "notes.sync-conflict-….txt" falls through and is dropped.
    if (conflictCopySequenceOf(name))
        return false;
    if (name.contains(QStringLiteral(".sync-conflict-")))
        return true;
    for (const QString& ending : endings)
        if (name.endsWith(ending))
            return true;
    return false;
}

namespace {

const QString& packSuffix()
{
    static const QString suffix = QStringLiteral(".qvp");
    return suffix;
}

std::optional<quint64> sequenceOfDigits(QStringView digits)
{
    // Written without leading zeros: "007.qvp" is nobody's pack.
    if (digits.isEmpty() || digits.size() > 19 || (digits.size() > 1 && digits.front() == u'0'))
        return std::nullopt;
    // Nineteen digits stay below the quint64 limit (9,999,999,999,999,999,999 <
    // 18,446,744,073,709,551,615), so this loop cannot overflow.
    quint64 sequence = 0;
    for (const QChar digit : digits) {
        if (digit < u'0' || digit > u'9')
            return std::nullopt;
        sequence = sequence * 10 + quint64(digit.unicode() - u'0');
    }
    return sequence;
}

} // namespace

std::optional<quint64> SyncTarget::packSequenceOf(const QString& name)
{
    if (!name.endsWith(packSuffix()))
        return std::nullopt;
    return sequenceOfDigits(QStringView(name).chopped(packSuffix().size()));
}

// Sync tools name the loser of a conflict after the file, before or in place
// of its ending: "2.sync-conflict-20260301-101010-ABCDEFG.qvp" (Syncthing),
// "2 (conflicted copy 2026-03-01).qvp" (Dropbox, Nextcloud), "2-LAPTOP.qvp"
// (OneDrive).
std::optional<quint64> SyncTarget::conflictCopySequenceOf(const QString& name)
{
    if (!name.endsWith(packSuffix()) || packSequenceOf(name))
        return std::nullopt;
    const QStringView stem = QStringView(name).chopped(packSuffix().size());
    qsizetype digits = 0;
    while (digits < stem.size() && stem[digits] >= u'0' && stem[digits] <= u'9')
        ++digits;
    // A stem with no leading digit ("abc.qvp") is not a conflict copy. Neither is a stem of digits
    // only, such as "007.qvp", which was already refused as a pack.
    if (digits == 0 || digits == stem.size())
        return std::nullopt;
    return sequenceOfDigits(stem.first(digits));
}
