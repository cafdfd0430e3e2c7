#pragma once

#include <QDate>
#include <QString>
#include <QTime>

// The entries the crash writer stores: everything follows from the index, so a
// reader can tell a whole entry from a damaged one. Texts run from a few
// characters to about 60 KB of UTF-8, so that one insert spans many pages.
struct CrashEntry {
    QString date;
    QString time;
    QString text;
};

inline CrashEntry crashEntry(qint64 index)
{
    static const QString pattern = QStringLiteral("abc é 日記 ∑ it's\n");
    const qint64 length = (index * 7919) % 40000 + 1;
    QString text = QStringLiteral("#%1#").arg(index);
    text.reserve(text.size() + length);
    for (qint64 i = 0; i < length; ++i)
        text += pattern.at((index + i) % pattern.size());
    const QDate date = QDate(2000, 1, 1).addDays(index % 9000);
    const QTime time = QTime(0, 0).addSecs(static_cast<int>((index * 37) % 86400));
    return {date.toString(Qt::ISODate), time.toString(u"HH:mm:ss"), text};
}

// The index a stored text claims, or -1.
inline qint64 crashEntryIndex(const QString& text)
{
    if (!text.startsWith(u'#'))
        return -1;
    const qsizetype end = text.indexOf(u'#', 1);
    bool ok = false;
    const qint64 index = end > 1 ? text.mid(1, end - 1).toLongLong(&ok) : -1;
    return ok ? index : -1;
}
