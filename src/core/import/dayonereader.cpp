// Day One's JSON export, alone or in the .zip it comes in.
#include "core/import/importsource.h"
#include "core/import/sourcetext.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>

#include <zip.h>

#include <memory>

using namespace SourceText;

namespace {

// Day One escapes Markdown's punctuation with a backslash ("\." "\!" "\-").
QString unescaped(const QString& markdown)
{
    QString text;
    text.reserve(markdown.size());
    // Drops a backslash only when the next character is ASCII punctuation, keeping that character:
    // "3\.5" becomes "3.5", "\a" stays as it is, and a doubled backslash leaves one.
    for (qsizetype i = 0; i < markdown.size(); ++i) {
        const QChar c = markdown[i];
        // The bound check keeps a trailing backslash, which has nothing after it, in the text.
        if (c == u'\\' && i + 1 < markdown.size() && markdown[i + 1].unicode() < 0x80
            && markdown[i + 1].isPunct())
            continue;
        text += c;
    }
    return text;
}

// Its zone: the entry's own, else its place's, else UTC.
QTimeZone zoneOf(const QJsonObject& entry)
{
    // The entry's "timeZone" is tried before its location's "timeZoneName"; a name that is empty
    // or unknown to Qt falls through to the next, and to UTC when both fail.
    for (const QString& name :
         {entry.value(u"timeZone").toString(),
          entry.value(u"location").toObject().value(u"timeZoneName").toString()}) {
        const QTimeZone zone(name.toUtf8());
        if (!name.isEmpty() && zone.isValid())
            return zone;
    }
    return QTimeZone::utc();
}

QString tagLine(const QJsonObject& entry)
{
    QStringList tags;
    for (const QJsonValue& tag : entry.value(u"tags").toArray())
        tags << tag.toString();
    // Example: tags ["work", "trip"] give "Tags: work, trip"; no tags give an empty string, which
    // textOf leaves out.
    return tags.isEmpty() ? QString() : u"Tags: " + tags.join(QStringLiteral(", "));
}

QString textOf(const QJsonObject& entry)
{
    QStringList parts{chopTrailingSpace(unescaped(entry.value(u"text").toString()))};
    const QString tags = tagLine(entry);
    if (!tags.isEmpty())
        parts << tags;
    if (entry.value(u"starred").toBool())
        parts << QStringLiteral("Starred");
    // When the entry has no text but has tags or a star, the empty first part is dropped so the
    // result does not open with a blank paragraph; an entry with none of the three yields an empty
    // string.
    if (parts.size() > 1 && parts.first().isEmpty())
        parts.removeFirst();
    return parts.join(QStringLiteral("\n\n"));
}

QStringList photoNames(const QJsonObject& entry)
{
    QStringList names;
    for (const QJsonValue& value : entry.value(u"photos").toArray()) {
        const QJsonObject photo = value.toObject();
        const QString file = photo.value(u"filename").toString();
        // A photo without "filename" is named from its "md5" and "type", as "<md5>.<type>".
        names << (file.isEmpty()
                      ? photo.value(u"md5").toString() + u'.' + photo.value(u"type").toString()
                      : file);
    }
    return names;
}

void readJournal(ImportSource& source, const QByteArray& bytes, const QString& fileName)
{
    const QString what = QStringLiteral("an object with \"entries\" (Day One's JSON)");
    const QJsonObject top = jsonObject(bytes, fileName, what);
    if (!top.value(u"entries").isArray())
        throw expected(fileName, 1, what);
    ImportedJournal journal;
    // The journal is named after the file without its suffixes, so "Journal.json" becomes
    // "Journal".
    journal.name = QFileInfo(fileName).completeBaseName();
    QStringList photos;
    const QJsonArray entries = top.value(u"entries").toArray();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString where = fileName + u" entry " + QString::number(i + 1);
        const QJsonObject entry = entries.at(i).toObject();
        const QDateTime created =
            QDateTime::fromString(entry.value(u"creationDate").toString(), Qt::ISODate);
        // An entry whose date does not parse is reported and skipped; the others are still read.
        if (!created.isValid()) {
            source.unreadable << where + u": expected \"creationDate\" as 2021-03-03T11:48:50Z";
            continue;
        }
        // The stored instant is turned into the wall-clock date and time of the entry's zone
        // before it is split into the ISO date and the HH:mm:ss time.
        const QDateTime local = created.toTimeZone(zoneOf(entry));
        addEntry(source, journal,
                 {local.date().toString(Qt::ISODate),
                  local.time().toString(QStringLiteral("HH:mm:ss")), textOf(entry)},
                 where);
        photos << photoNames(entry);
    }
    // Photos of every entry are gathered into one leftOut note per file, with their count and
    // names.
    if (!photos.isEmpty())
        source.leftOut << QStringLiteral("%1 photos of %2 (pictures are not imported): %3")
                              .arg(photos.size())
                              .arg(fileName, photos.join(QStringLiteral(", ")));
    source.journals.push_back(std::move(journal));
}

struct ZipClose {
    // zip_discard closes the archive without writing anything back to it.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

QByteArray readMember(zip_t* archive, zip_uint64_t index, const QString& zipPath)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    const std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(archive, index, 0));
    // The size must be known and at most 2^31 bytes before a buffer of that size is allocated for
    // the member.
    if (!file || zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)
        || stat.size > (1ull << 31))
        throw ImportError(zipPath + u": a member of the zip file cannot be read");
    QByteArray bytes(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
    // A short read throws rather than returning part of a member.
    if (zip_fread(file.get(), bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size))
        throw ImportError(zipPath + u": a member of the zip file cannot be read");
    return bytes;
}

} // namespace

ImportSource readDayOneJson(const QByteArray& bytes, const QString& fileName)
{
    ImportSource source;
    readJournal(source, bytes, fileName);
    return source;
}

ImportSource readDayOneZip(const QString& zipPath)
{
    int error = 0;
    const std::unique_ptr<zip_t, ZipClose> archive(
        zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &error));
    if (!archive)
        throw ImportError(zipPath + u": expected a zip file (Day One's export)");
    ImportSource source;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
        const QString member = name ? QString::fromUtf8(name) : QString();
        // Only .json members at the top of the archive are read, in any letter case; each becomes
        // a journal of its own, named after the member.
        if (member.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive) && !member.contains(u'/'))
            readJournal(source, readMember(archive.get(), static_cast<zip_uint64_t>(i), zipPath),
                        member);
    }
    // An archive with no such member is an error rather than an empty import.
    if (source.journals.empty())
        throw ImportError(zipPath + u": expected a Day One export holding a journal's .json file");
    return source;
}
