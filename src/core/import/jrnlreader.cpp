// jrnl's plain-text journal, its folder journal and its JSON export.
#include "core/import/importsource.h"
#include "core/import/sourcetext.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTime>

using namespace SourceText;

namespace {

// "[DATE] " at the start of a line begins an entry when DATE starts like a
// date; other bracketed words at the start of a line are text.
const QRegularExpression& entryStart()
{
    // Group 1 is the text inside the brackets, and the match includes the one optional space after
    // them, so capturedLength is where the entry's text starts: "[2024-05-01 09:30:00 AM] Title"
    // captures "2024-05-01 09:30:00 AM" and leaves "Title".
    static const QRegularExpression start(QStringLiteral(R"(^\[(\d{4}-\d\d-\d\d[^\]]*)\] ?)"));
    return start;
}

// jrnl's default time form (%Y-%m-%d %I:%M:%S %p) and the shorter ones its
// users set (%Y-%m-%d %H:%M, with or without seconds).
std::optional<std::pair<QString, QString>> dateAndTime(const QString& stamp)
{
    // The date is the first ten characters and must be followed by a space or nothing, so
    // "2024-05-01T09:30" yields no stamp. A missing clock means midnight.
    const QString date = isoDate(stamp.left(10));
    if (date.isEmpty() || (stamp.size() > 10 && stamp[10] != u' '))
        return {};
    const QString clock = stamp.mid(11);
    if (clock.isEmpty())
        return std::pair(date, QStringLiteral("00:00:00"));
    // Forms are tried in order, 12-hour ones first: "09:30 PM" fails "hh:mm:ss AP", matches "hh:mm
    // AP" and becomes "21:30:00". A clock matching none makes the whole stamp unreadable.
    for (const char16_t* form : {u"hh:mm:ss AP", u"hh:mm AP", u"HH:mm:ss", u"HH:mm"}) {
        const QTime time = QTime::fromString(clock, QString::fromUtf16(form));
        if (time.isValid())
            return std::pair(date, time.toString(QStringLiteral("HH:mm:ss")));
    }
    return {};
}

const QString kEntryStartExpected =
    QStringLiteral("an entry starting with its date in brackets, as "
                   "\"[2024-05-01 09:30:00 AM] Title\"");

// The lines of a jrnl file as the store breaks lines: at LF, CR LF and a lone
// CR. Each line of the file is decoded as it is read.
class JrnlLines {
public:
    JrnlLines(QIODevice& device, const QString& fileName)
        : m_device(device)
        , m_fileName(fileName)
    {
    }

    // Because m_from starts past the end of the empty m_text, the first call reads. Each device
    // line is cut at every CR, so "a\rb" gives two lines; after the last piece m_from is set past
    // the end and the next call reads on. A device line without a CR is handed out whole, not
    // sliced.
    bool next(QString& line)
    {
        if (m_from > m_text.size() && !readLine())
            return false;
        qsizetype end = m_text.indexOf(u'\r', m_from);
        if (end < 0)
            end = m_text.size();
        line = m_from == 0 && end == m_text.size() ? m_text : m_text.sliced(m_from, end - m_from);
        m_from = end + 1;
        return true;
    }

private:
    // Each device line is decoded on its own by a stateless decoder, so an invalid byte is
    // reported with the device line it is on. With ConvertInitialBom the decoder keeps a leading
    // BOM as a character; it is dropped only on the file's first line, so a BOM starting any later
    // line stays in the text. Only LF or CR LF is chopped; a lone CR is left for next to split at.
    bool readLine()
    {
        if (m_device.atEnd())
            return false;
        const QByteArray bytes = m_device.readLine();
        ++m_fileLine;
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless
                                   | QStringDecoder::Flag::ConvertInitialBom);
        m_text = decoder.decode(bytes);
        if (decoder.hasError())
            throw expected(m_fileName, m_fileLine, QStringLiteral("UTF-8 text"));
        if (m_fileLine == 1 && m_text.startsWith(QChar::ByteOrderMark))
            m_text.remove(0, 1);
        if (m_text.endsWith(u'\n'))
            m_text.chop(m_text.endsWith(u"\r\n") ? 2 : 1);
        m_from = 0;
        return true;
    }

    QIODevice& m_device;
    const QString m_fileName;
    QString m_text; // the file's line being read, its line break dropped
    qsizetype m_from = 1; // where the next line starts in it; past its end: read the next
    // Counts device lines for decoding errors, while readJrnlEntries counts the lines next
    // returns; the two differ once a lone CR splits a line.
    int m_fileLine = 0;
};

} // namespace

// Lines are gathered into the current entry until the next line that starts one; finish hands the
// gathered entry to the sink, named by the line it began on. After an unreadable stamp, its lines
// are dropped until the next entry begins; before the first entry, any line that isn't blank
// throws.
void readJrnlEntries(QIODevice& device, const QString& fileName, SourceSink& sink)
{
    JrnlLines lines(device, fileName);
    std::optional<std::pair<QString, QString>> stamp;
    QString text; // of the entry being read
    int entryLine = 0;
    bool unreadable = false;
    const auto finish = [&] {
        if (stamp)
            addEntry(sink, {stamp->first, stamp->second, chopTrailingSpace(text)},
                     fileName + u" line " + QString::number(entryLine));
    };
    int number = 0;
    QString line;
    while (lines.next(line)) {
        ++number;
        const QRegularExpressionMatch start =
            line.startsWith(u'[') ? entryStart().match(line) : QRegularExpressionMatch();
        if (start.hasMatch()) {
            finish();
            entryLine = number;
            stamp = dateAndTime(start.captured(1));
            unreadable = !stamp;
            if (unreadable)
                sink.unreadable(QStringLiteral("%1 line %2: \"%3\" is no date and time")
                                    .arg(fileName)
                                    .arg(entryLine)
                                    .arg(start.captured(1)));
            text = line.sliced(start.capturedLength());
        } else if (stamp) {
            text += u'\n' + line;
        } else if (!unreadable && !line.trimmed().isEmpty()) {
            throw expected(fileName, number, kEntryStartExpected);
        }
    }
    // The last entry has no following start to flush it.
    finish();
}

// QBuffer needs a non-const array, hence the copy; all entries go into one journal without a name.
ImportSource readJrnlText(const QByteArray& bytes, const QString& fileName)
{
    QByteArray copy = bytes;
    QBuffer device(&copy);
    device.open(QIODevice::ReadOnly);
    SourceCollector collector;
    collector.beginJournal(QString());
    readJrnlEntries(device, fileName, collector);
    return std::move(collector.source);
}

void readJrnlFolder(const QString& folder, SourceSink& sink)
{
    // Matched against the path relative to the folder, so only day files three levels down count;
    // their zero-padded names then sort into date order.
    static const QRegularExpression dayFile(QStringLiteral(R"(^\d{4}/\d\d/\d\d\.txt$)"));
    QStringList files;
    const QDir root(folder);
    for (QDirIterator it(folder, {QStringLiteral("*.txt")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString relative = root.relativeFilePath(it.next());
        if (dayFile.match(relative).hasMatch())
            files << relative;
    }
    files.sort();
    if (files.isEmpty())
        throw ImportError(folder
                          + u": expected a jrnl folder journal, days kept as YYYY/MM/DD.txt");
    sink.beginJournal(QString());
    for (const QString& relative : files) {
        QFile file(root.filePath(relative));
        if (!file.open(QIODevice::ReadOnly))
            throw ImportError(file.fileName() + u": " + file.errorString());
        // The relative path names the file in each message.
        readJrnlEntries(file, relative, sink);
    }
}

ImportSource readJrnlFolder(const QString& folder)
{
    SourceCollector collector;
    readJrnlFolder(folder, collector);
    return std::move(collector.source);
}

// A time key that is present but unreadable sends the entry to the unreadable list like a bad
// date; only a missing one defaults to midnight. An element that is no object reads as empty and
// is reported the same way.
ImportSource readJrnlJson(const QByteArray& bytes, const QString& fileName)
{
    const QJsonObject top =
        jsonObject(bytes, fileName, QStringLiteral("an object with \"entries\" (jrnl's JSON)"));
    if (!top.value(u"entries").isArray())
        throw expected(fileName, 1, QStringLiteral("an object with \"entries\" (jrnl's JSON)"));
    ImportSource source;
    ImportedJournal journal;
    const QJsonArray entries = top.value(u"entries").toArray();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString where = fileName + u" entry " + QString::number(i + 1);
        const QJsonObject entry = entries.at(i).toObject();
        const QString date = isoDate(entry.value(u"date").toString());
        const QString time = entry.contains(u"time") ? isoTime(entry.value(u"time").toString())
                                                     : QStringLiteral("00:00:00");
        if (date.isEmpty() || time.isEmpty()) {
            source.unreadable << where + u": expected \"date\" as YYYY-MM-DD and \"time\" as HH:MM";
            continue;
        }
        // Example: title "Walk", starred true and body "Rain " become "Walk *\nRain".
        QString text = entry.value(u"title").toString();
        if (entry.value(u"starred").toBool())
            text += u" *";
        const QString body = chopTrailingSpace(entry.value(u"body").toString());
        if (!body.isEmpty())
            text += u'\n' + body;
        addEntry(source, journal, {date, time, text}, where);
    }
    source.journals.push_back(std::move(journal));
    return source;
}
