// Quillvane's own JSON export (docs/IMPORT-FORMATS.md): every entry comes back
// exactly as it was written. Read as it goes, one entry at a time.
#include "core/import/importsource.h"
#include "core/import/jsonstream.h"
#include "core/import/sourcetext.h"

#include <QBuffer>

using namespace SourceText;

namespace {

const QString kExpectedTop =
    QStringLiteral("an object with \"format\": \"Quillvane journals\" and \"journals\"");

// The value when it is a string; else it is skipped and the text is empty.
QString stringOrNothing(JsonStream& json)
{
    if (json.next() == JsonStream::String)
        return json.string();
    // A value of another type must still be consumed so the stream stays at the next member; the
    // empty result then fails the caller's checks.
    json.skipValue();
    return QString();
}

// One element of "entries", of any type. A non-object, or an entry missing or spoiling any of its
// three members, goes to the sink as unreadable under `where` and reading goes on, so one bad
// entry never stops the import.
void readEntry(JsonStream& json, const QString& where, SourceSink& sink)
{
    QString date;
    QString time;
    // Optional so that an empty "text" string still counts as present, while a missing or
    // non-string "text" does not.
    std::optional<QString> text;
    if (json.next() == JsonStream::Object) {
        json.beginObject();
        QString key;
        while (json.nextMember(key)) {
            // A repeated member overwrites the one before it. A "text" that is not a string falls
            // through to skipValue and leaves `text` unset.
            if (key == u"date")
                date = isoDate(stringOrNothing(json));
            else if (key == u"time")
                time = stringOrNothing(json);
            else if (key == u"text" && json.next() == JsonStream::String)
                text = json.string();
            else
                json.skipValue();
        }
    } else {
        json.skipValue();
    }
    // Only the eight-character HH:MM:SS form is accepted. isoTime alone would also take "09:30"
    // and make it "09:30:00", so the length is checked first and "09:30" makes the entry
    // unreadable.
    time = time.size() == 8 ? isoTime(time) : QString();
    if (date.isEmpty() || time.isEmpty() || !text)
        sink.unreadable(where
                        + u": expected \"date\" as YYYY-MM-DD, \"time\" as HH:MM:SS and \"text\"");
    else
        addEntry(sink, {date, time, std::move(*text)}, where);
}

// Hands a journal's entries on once its name is known: those that come before
// it (its members in another order) wait for it.
class NamedLater : public SourceSink {
public:
    explicit NamedLater(SourceSink& sink)
        : m_sink(sink)
    {
    }
    // Called at most once per journal, because readJournal passes only the first non-empty name.
    // The wrapped sink sees the journal begin before any of its entries, and waiting entries
    // follow in the order they arrived.
    void beginJournal(const QString& name) override
    {
        m_sink.beginJournal(name);
        m_named = true;
        for (ImportedEntry& waiting : m_waiting)
            m_sink.entry(std::move(waiting));
        m_waiting.clear();
    }
    // Held back until the journal is named, then passed straight through.
    void entry(ImportedEntry&& entry) override
    {
        if (m_named)
            m_sink.entry(std::move(entry));
        else
            m_waiting.push_back(std::move(entry));
    }
    // Problems are not held back, so they can reach the sink before entries that are still
    // waiting.
    void unreadable(const QString& entry) override { m_sink.unreadable(entry); }
    void leftOut(const QString& what) override { m_sink.leftOut(what); }

private:
    SourceSink& m_sink;
    bool m_named = false;
    std::vector<ImportedEntry> m_waiting;
};

// Unlike a bad entry, a bad journal throws and ends the whole import. When no name ever comes, the
// waiting entries are dropped with `journal` as the error is thrown.
void readJournal(JsonStream& json, const QString& place, SourceSink& sink)
{
    if (json.next() != JsonStream::Object)
        throw ImportError(place + u": expected \"name\" and \"entries\"");
    json.beginObject();
    NamedLater journal(sink);
    QString name;
    bool hasEntries = false;
    QString key;
    while (json.nextMember(key)) {
        // Only the first non-empty string name counts, and later "name" members are skipped. An
        // empty name does not count, so a later one can still take its place.
        if (key == u"name" && name.isEmpty() && json.next() == JsonStream::String) {
            name = json.string();
            if (!name.isEmpty())
                journal.beginJournal(name);
        } else if (key == u"entries" && !hasEntries && json.next() == JsonStream::Array) {
            hasEntries = true;
            json.beginArray();
            for (qsizetype i = 1; json.nextElement(); ++i)
                readEntry(json, place + u" entry " + QString::number(i), journal);
        } else {
            json.skipValue();
        }
    }
    if (name.isEmpty() || !hasEntries)
        throw ImportError(place + u": expected \"name\" and \"entries\"");
}

// The top-level members seen so far. The optionals tell an absent member from one that was present
// but wrong.
struct Head {
    std::optional<QString> format;
    std::optional<double> version;
    bool hasJournals = false;

    // Checked once all is read, and as soon as the journals come when what
    // names the format came first.
    void check(const QString& fileName, bool whole) const
    {
        // With `whole` false only members already seen are checked, so a wrong "format" or
        // "version" named before "journals" stops the import before any journal is handed on. With
        // `whole` true, a missing member counts as wrong.
        if ((format || whole) && format.value_or(QString()) != u"Quillvane journals")
            throw expected(fileName, 1, kExpectedTop);
        if (whole && !hasJournals)
            throw expected(fileName, 1, kExpectedTop);
        // A version of 1 or 1.0 passes. The string "1" was stored as 0 and fails.
        if ((version || whole) && version.value_or(0) != 1)
            throw expected(fileName, 1,
                           QStringLiteral("\"version\": 1 (a newer Quillvane wrote it)"));
    }
};

} // namespace

void readQuillvaneJson(QIODevice& device, const QString& fileName, SourceSink& sink)
{
    JsonStream json(device, fileName);
    if (json.next() != JsonStream::Object)
        throw expected(fileName, 1, kExpectedTop);
    json.beginObject();
    Head head;
    QString key;
    while (json.nextMember(key)) {
        if (key == u"format") {
            head.format = stringOrNothing(json);
        } else if (key == u"version") {
            // A non-number version is kept as 0 rather than left absent, so it fails the check.
            const bool number = json.next() == JsonStream::Number;
            head.version = number ? json.number() : 0;
            if (!number)
                json.skipValue();
        } else if (key == u"journals" && !head.hasJournals && json.next() == JsonStream::Array) {
            // Checked before the first journal; a later "journals" member is skipped once
            // `hasJournals` is set.
            head.check(fileName, false);
            head.hasJournals = true;
            json.beginArray();
            for (qsizetype i = 1; json.nextElement(); ++i)
                readJournal(json, fileName + u" journal " + QString::number(i), sink);
        } else {
            json.skipValue();
        }
    }
    json.end();
    // Catches a "format", "version" or "journals" that never came, after every journal has been
    // read.
    head.check(fileName, true);
}

// Wraps the bytes for the streaming reader and returns what the collector gathered. The copy gives
// QBuffer the non-const QByteArray it points at.
ImportSource readQuillvaneJson(const QByteArray& bytes, const QString& fileName)
{
    QByteArray copy = bytes;
    QBuffer device(&copy);
    device.open(QIODevice::ReadOnly);
    SourceCollector collector;
    readQuillvaneJson(device, fileName, collector);
    return std::move(collector.source);
}
