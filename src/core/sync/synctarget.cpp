#include "core/sync/synctarget.h"

bool SyncTarget::isLeftover(const QString& name)
{
    static const QString endings[] = {QStringLiteral("~"), QStringLiteral(".tmp"),
                                      QStringLiteral(".part"), QStringLiteral(".partial"),
                                      QStringLiteral(".crdownload")};
    if (name.isEmpty() || name.startsWith(u'.') || name.startsWith(u'~')
        || name.contains(QStringLiteral(".sync-conflict-")))
        return true;
    for (const QString& ending : endings)
        if (name.endsWith(ending))
            return true;
    return false;
}

std::optional<quint64> SyncTarget::packSequenceOf(const QString& name)
{
    static const QString suffix = QStringLiteral(".qvp");
    if (!name.endsWith(suffix))
        return std::nullopt;
    const QStringView digits = QStringView(name).chopped(suffix.size());
    // Written without leading zeros: "007.qvp" is nobody's pack.
    if (digits.isEmpty() || digits.size() > 19 || (digits.size() > 1 && digits.front() == u'0'))
        return std::nullopt;
    quint64 sequence = 0;
    for (const QChar digit : digits) {
        if (digit < u'0' || digit > u'9')
            return std::nullopt;
        sequence = sequence * 10 + quint64(digit.unicode() - u'0');
    }
    return sequence;
}
