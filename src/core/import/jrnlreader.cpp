// jrnl's plain-text journal, its folder journal and its JSON export.
#include "core/import/importsource.h"
#include "core/import/sourcetext.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTime>

using namespace SourceText;

namespace {

// "[DATE] " at the start of a line begins an entry when DATE starts like a
// date; other bracketed words at the start of a line are text.
const QRegularExpression& entryStart()
{
    static const QRegularExpression start(QStringLiteral(R"(^\[(\d{4}-\d\d-\d\d[^\]]*)\] ?)"));
    return start;
}

// jrnl's default time form (%Y-%m-%d %I:%M:%S %p) and the shorter ones its
// users set (%Y-%m-%d %H:%M, with or without seconds).
std::optional<std::pair<QString, QString>> dateAndTime(const QString& stamp)
{
    const QString date = isoDate(stamp.left(10));
    if (date.isEmpty() || (stamp.size() > 10 && stamp[10] != u' '))
        return {};
    const QString clock = stamp.mid(11);
    if (clock.isEmpty())
        return std::pair(date, QStringLiteral("00:00:00"));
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

void readEntries(ImportSource& source, ImportedJournal& journal, const QByteArray& bytes,
                 const QString& fileName)
{
    const QString all = decodedLines(bytes, fileName);
    std::optional<std::pair<QString, QString>> stamp;
    qsizetype textStart = 0; // of the entry being read, in `all`
    int entryLine = 0;
    bool unreadable = false;
    // The entry read so far ends before `end`: its text is taken whole.
    const auto finish = [&](qsizetype end) {
        if (stamp)
            addEntry(source, journal,
                     {stamp->first, stamp->second,
                      chopTrailingSpace(all.mid(textStart, qMax(0, end - textStart)))},
                     fileName + u" line " + QString::number(entryLine));
    };
    int number = 0;
    qsizetype lineStart = 0;
    while (lineStart <= all.size()) {
        qsizetype lineEnd = all.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = all.size();
        const QStringView line = QStringView(all).sliced(lineStart, lineEnd - lineStart);
        ++number;
        const QRegularExpressionMatch start =
            line.startsWith(u'[') ? entryStart().match(line) : QRegularExpressionMatch();
        if (start.hasMatch()) {
            finish(lineStart - 1);
            entryLine = number;
            stamp = dateAndTime(start.captured(1));
            unreadable = !stamp;
            if (unreadable)
                source.unreadable << QStringLiteral("%1 line %2: \"%3\" is no date and time")
                                         .arg(fileName)
                                         .arg(entryLine)
                                         .arg(start.captured(1));
            textStart = lineStart + start.capturedLength();
        } else if (!stamp && !unreadable && !line.trimmed().isEmpty()) {
            throw expected(fileName, number, kEntryStartExpected);
        }
        lineStart = lineEnd + 1;
    }
    finish(all.size());
}

} // namespace

ImportSource readJrnlText(const QByteArray& bytes, const QString& fileName)
{
    ImportSource source;
    ImportedJournal journal;
    readEntries(source, journal, bytes, fileName);
    source.journals.push_back(std::move(journal));
    return source;
}

ImportSource readJrnlFolder(const QString& folder)
{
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
    ImportSource source;
    ImportedJournal journal;
    for (const QString& relative : files) {
        QFile file(root.filePath(relative));
        if (!file.open(QIODevice::ReadOnly))
            throw ImportError(file.fileName() + u": " + file.errorString());
        readEntries(source, journal, file.readAll(), relative);
    }
    source.journals.push_back(std::move(journal));
    return source;
}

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
