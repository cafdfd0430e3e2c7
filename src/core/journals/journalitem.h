#pragma once

#include <QString>
#include <QStringList>

// The hidden data of one line of the journal list: the journal's id and its
// stored password value, joined by a fixed separator.
namespace JournalItem {

inline constexpr char16_t kSeparator[] = u"||TmMlspnkoqg809||";

QString make(const QString& journalId, const QString& storedPassword);
QStringList split(const QString& data);

struct Parts {
    QString journalId;
    QString storedPassword;
};
// Element 0 and element 1 of the split; a missing element is empty.
Parts parts(const QString& data);

} // namespace JournalItem
