/*
 * Joins a journal id and stored password with kSeparator and splits them again; parts takes the
 * first two pieces, each empty when missing.
 */
#include "core/journals/journalitem.h"

namespace JournalItem {

QString make(const QString& journalId, const QString& storedPassword)
{
    return journalId + QStringView(kSeparator) + storedPassword;
}

QStringList split(const QString& data)
{
    return data.split(QString::fromUtf16(kSeparator));
}

Parts parts(const QString& data)
{
    const QStringList pieces = split(data);
    return {pieces.value(0), pieces.value(1)};
}

} // namespace JournalItem
