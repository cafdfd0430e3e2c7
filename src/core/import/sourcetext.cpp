/*
 * Helpers shared by the import readers. They decode UTF-8 and name the line of the first bad byte,
 * work out line numbers, build "FILE line N: expected WHAT" errors, and check ISO date and time
 * forms. They also route each entry either into its journal or sink, or into the unreadable list,
 * by what JournalStore::unstorableText says. decoded and jsonObject place their errors through
 * lineAt, and both addEntry overloads share unstorable.
 */
#include "core/import/sourcetext.h"

#include "core/store/journalstore.h"

#include <QDate>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>
#include <QTime>

namespace SourceText {

namespace {

// The offset of the start of the first line that is not UTF-8.
qsizetype firstBadLine(const QByteArray& bytes)
{
    // Each line is decoded alone with a fresh stateless decoder, so the first line that fails on
    // its own is found.
    qsizetype lineStart = 0;
    while (lineStart < bytes.size()) {
        qsizetype lineEnd = bytes.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = bytes.size();
        QStringDecoder line(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded =
            line.decode(QByteArrayView(bytes).sliced(lineStart, lineEnd - lineStart));
        if (line.hasError())
            return lineStart;
        // The + 1 steps over the LF itself.
        lineStart = lineEnd + 1;
    }
    return 0;
}

} // namespace

QString decoded(const QByteArray& bytes, const QString& fileName)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw expected(fileName, lineAt(bytes, firstBadLine(bytes)), QStringLiteral("UTF-8 text"));
    // The byte-order mark survives decoding as a character and is dropped here.
    if (text.startsWith(QChar::ByteOrderMark))
        text.remove(0, 1);
    return text;
}

QString withLineFeeds(QString text)
{
    // CR LF is replaced first, so the pair becomes one LF rather than two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

int lineAt(const QByteArray& bytes, qsizetype offset)
{
    return 1
        + static_cast<int>(
               QByteArrayView(bytes).first(qBound(0, offset, bytes.size())).count('\n'));
}

ImportError expected(const QString& fileName, int line, const QString& what)
{
    return ImportError(QStringLiteral("%1 line %2: expected %3").arg(fileName).arg(line).arg(what));
}

QJsonObject jsonObject(const QByteArray& bytes, const QString& fileName, const QString& what)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw expected(fileName, lineAt(bytes, error.offset),
                       u"JSON (" + error.errorString() + u')');
    if (!document.isObject())
        throw expected(fileName, 1, what);
    return document.object();
}

QString isoDate(int year, int month, int day)
{
    const QDate date(year, month, day);
    return date.isValid() ? date.toString(Qt::ISODate) : QString();
}

QString isoDate(const QString& yyyyMmDd)
{
    // Only the exact ten-character form is tried. The result is rebuilt from the QDate, so an
    // impossible date such as 2023-02-30 gives empty.
    if (yyyyMmDd.size() != 10)
        return {};
    const QDate date = QDate::fromString(yyyyMmDd, QStringLiteral("yyyy-MM-dd"));
    return date.isValid() ? date.toString(Qt::ISODate) : QString();
}

QString isoTime(const QString& hhMmOrHhMmSs)
{
    // Five characters are read as HH:mm and others as HH:mm:ss. Any length but 5 or 8 gives empty,
    // so "09:30" becomes "09:30:00".
    const QTime time = hhMmOrHhMmSs.size() == 5
        ? QTime::fromString(hhMmOrHhMmSs, QStringLiteral("HH:mm"))
        : QTime::fromString(hhMmOrHhMmSs, QStringLiteral("HH:mm:ss"));
    return hhMmOrHhMmSs.size() == 5 || hhMmOrHhMmSs.size() == 8
        ? (time.isValid() ? time.toString(QStringLiteral("HH:mm:ss")) : QString())
        : QString();
}

namespace {

// Empty when the store keeps the entry's text as it is, else why not.
QString unstorable(const ImportedEntry& entry, const QString& where)
{
    const QString problem = JournalStore::unstorableText(entry.text, QStringLiteral("the text"));
    // E.g. "f.json journal 1 entry 4: " followed by the store's reason.
    return problem.isEmpty() ? problem : where + u": " + problem;
}

} // namespace

void addEntry(ImportSource& source, ImportedJournal& journal, ImportedEntry entry,
              const QString& where)
{
    const QString problem = unstorable(entry, where);
    if (problem.isEmpty())
        journal.entries.push_back(std::move(entry));
    else
        source.unreadable << problem;
}

void addEntry(SourceSink& sink, ImportedEntry entry, const QString& where)
{
    const QString problem = unstorable(entry, where);
    if (problem.isEmpty())
        sink.entry(std::move(entry));
    else
        sink.unreadable(problem);
}

QString chopTrailingSpace(const QString& text)
{
    // Only spaces, tabs and LFs are removed: "Hi \n\t" gives "Hi", while a trailing CR stays.
    qsizetype end = text.size();
    while (end > 0 && (text[end - 1] == u' ' || text[end - 1] == u'\t' || text[end - 1] == u'\n'))
        --end;
    return text.left(end);
}

} // namespace SourceText
