#pragma once

#include "core/import/importsource.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Helpers the readers share: decoding, line numbers, checked dates and times.
namespace SourceText {

// The bytes as UTF-8 text (a byte-order mark at the start dropped). Throws
// ImportError naming the line of the first byte that is not UTF-8.
QString decoded(const QByteArray& bytes, const QString& fileName);
// Every CR LF and lone CR made a LF.
QString withLineFeeds(QString text);

// The 1-based line of a byte offset.
int lineAt(const QByteArray& bytes, qsizetype offset);

// "FILE line N: expected WHAT" as an ImportError.
ImportError expected(const QString& fileName, int line, const QString& what);

// The object at the top of a JSON document; ImportError naming the line of a
// syntax error, or saying that `what` was expected at the top.
QJsonObject jsonObject(const QByteArray& bytes, const QString& fileName, const QString& what);

// Checked ISO forms: empty when the value is no date or time.
QString isoDate(int year, int month, int day);
QString isoDate(const QString& yyyyMmDd);
QString isoTime(const QString& hhMmOrHhMmSs);

// An entry added to a journal when the store can keep its text; else the
// place and reason go to the source's unreadable list.
void addEntry(ImportSource& source, ImportedJournal& journal, ImportedEntry entry,
              const QString& where);
void addEntry(SourceSink& sink, ImportedEntry entry, const QString& where);

// The text with trailing spaces, tabs and line breaks removed.
QString chopTrailingSpace(const QString& text);

} // namespace SourceText
