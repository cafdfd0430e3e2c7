/*
 * Small helpers that build the values sync stores for a journal's version: its password mark, its
 * kept record and whether it has keys yet.
 */
#include "core/sync/syncrows.h"

#include "core/store/journalstore.h"

namespace SyncRows {

QString storedPasswordFor(const JournalCrypto::StoredKeys& keys)
{
    return keys.passwordWrap.isEmpty() ? QString() : QString::fromUtf16(kCheckedByKeys);
}

QByteArray recordOf(const JournalVersion& version)
{
    if (version.deleted)
        return {};
    return ChangePack::encodeBody(ChangePack::Body{{version}, {}});
}

bool isWithoutKeys(const QString& password, const QByteArray& keyWrap)
{
    // A password "x" with an empty key wrap is true; no password is false.
    return !password.isEmpty() && keyWrap.isEmpty();
}

} // namespace SyncRows
