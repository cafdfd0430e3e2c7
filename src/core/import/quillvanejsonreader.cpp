// Quillvane's own JSON export (docs/IMPORT-FORMATS.md): every entry comes back
// exactly as it was written.
#include "core/import/importsource.h"
#include "core/import/sourcetext.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace SourceText;

namespace {

const QString kExpectedTop =
    QStringLiteral("an object with \"format\": \"Quillvane journals\" and \"journals\"");

void readEntries(ImportSource& source, ImportedJournal& journal, const QJsonArray& entries,
                 const QString& place)
{
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString where = place + u" entry " + QString::number(i + 1);
        const QJsonObject entry = entries.at(i).toObject();
        const QString date = isoDate(entry.value(u"date").toString());
        const QString time = entry.value(u"time").toString().size() == 8
            ? isoTime(entry.value(u"time").toString())
            : QString();
        if (date.isEmpty() || time.isEmpty() || !entry.value(u"text").isString()) {
            source.unreadable << where
                    + u": expected \"date\" as YYYY-MM-DD, \"time\" as HH:MM:SS and \"text\"";
            continue;
        }
        addEntry(source, journal, {date, time, entry.value(u"text").toString()}, where);
    }
}

} // namespace

ImportSource readQuillvaneJson(const QByteArray& bytes, const QString& fileName)
{
    const QJsonObject top = jsonObject(bytes, fileName, kExpectedTop);
    if (top.value(u"format").toString() != u"Quillvane journals"
        || !top.value(u"journals").isArray())
        throw expected(fileName, 1, kExpectedTop);
    if (top.value(u"version").toInt() != 1)
        throw expected(fileName, 1, QStringLiteral("\"version\": 1 (a newer Quillvane wrote it)"));
    ImportSource source;
    const QJsonArray journals = top.value(u"journals").toArray();
    for (qsizetype i = 0; i < journals.size(); ++i) {
        const QJsonObject journal = journals.at(i).toObject();
        const QString place = fileName + u" journal " + QString::number(i + 1);
        if (journal.value(u"name").toString().isEmpty() || !journal.value(u"entries").isArray())
            throw ImportError(place + u": expected \"name\" and \"entries\"");
        ImportedJournal read;
        read.name = journal.value(u"name").toString();
        readEntries(source, read, journal.value(u"entries").toArray(), place);
        source.journals.push_back(std::move(read));
    }
    return source;
}
