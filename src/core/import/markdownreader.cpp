// Folders of Markdown notes, one file a day ("YYYY-MM-DD.md"), with optional
// YAML front matter; among them the folders Quillvane's own Markdown export
// writes, whose front matter lists the times of the day's entries.
#include "core/import/importsource.h"
#include "core/import/sourcetext.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <yaml-cpp/yaml.h>

#include <map>

using namespace SourceText;

namespace {

const QRegularExpression& dayFileName()
{
    // Group 1 is the date part of the name.
    static const QRegularExpression name(QStringLiteral(R"(^(\d{4}-\d\d-\d\d)\.md$)"));
    return name;
}

struct Note {
    YAML::Node frontMatter;
    QString body;
};

// The front matter between a first line "---" and the next "---" (or "...").
Note splitNote(const QString& text, const QString& fileName)
{
    // Closing lines are sought from index 3, the newline of the opening line, so empty front
    // matter ("---\n---\n") closes at once. Example: "---\ndate: x\n---\nBody" closes at 11, the
    // YAML is "date: x\n" and the body "Body". A closing line at the very end without a newline
    // leaves an empty body.
    if (!text.startsWith(QStringLiteral("---\n")))
        return {YAML::Node(), text};
    qsizetype end = -1;
    for (const char16_t* closing : {u"\n---\n", u"\n...\n"}) {
        const qsizetype at = text.indexOf(QStringView(closing), 3);
        if (at >= 0 && (end < 0 || at < end))
            end = at;
    }
    if (end < 0
        && (text.endsWith(QStringLiteral("\n---")) || text.endsWith(QStringLiteral("\n..."))))
        end = text.size() - 4;
    if (end < 0)
        throw expected(fileName, 1, QStringLiteral("front matter closed by a line \"---\""));
    Note note;
    try {
        note.frontMatter = YAML::Load(text.mid(4, end - 3).toStdString());
    } catch (const YAML::Exception& error) {
        // yaml-cpp counts lines from zero and the YAML starts on the file's second line, hence the
        // 2.
        throw expected(fileName, error.mark.line + 2,
                       u"YAML front matter (" + QString::fromStdString(error.msg) + u')');
    }
    note.body = text.mid(qMin(end + 5, text.size()));
    return note;
}

QString scalarOf(const YAML::Node& node)
{
    // Empty for a missing node and for sequences or maps.
    return node && node.IsScalar() ? QString::fromStdString(node.Scalar()) : QString();
}

// "2024-05-01", "2024-05-01 09:30", "2024-05-01T09:30:00Z"...: the date and,
// when there is one, the time as written.
std::pair<QString, QString> stampOf(const QString& value)
{
    // The clock is whatever follows position 10, with fractional seconds and a zone suffix cut
    // off, not converted: "2024-05-01T09:30:00Z" gives "09:30:00". The time is empty when there is
    // no date or no clock.
    const QString date = isoDate(value.left(10));
    QString clock = value.mid(11);
    clock.remove(QRegularExpression(QStringLiteral(R"((\.\d+)?(Z|[+-]\d\d:?\d\d)$)")));
    return {date, date.isEmpty() || clock.isEmpty() ? QString() : isoTime(clock)};
}

QStringList tagsOf(const YAML::Node& tags)
{
    // A sequence gives one name per item; a scalar is split at commas and white space, so "a, b c"
    // gives a, b and c.
    QStringList names;
    if (tags && tags.IsSequence()) {
        for (const auto& tag : tags)
            names << scalarOf(tag);
    } else if (!scalarOf(tags).isEmpty()) {
        names =
            scalarOf(tags).split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    }
    return names;
}

// The day's entries as Quillvane's export writes them: each after a line
// "## HH:MM:SS" and an empty line, the next heading after an empty line.
std::vector<std::pair<QString, QString>> entriesAtTimes(const QString& body,
                                                        const YAML::Node& times,
                                                        const QString& fileName)
{
    // Each listed time's heading must start exactly where the previous entry ended. An entry runs
    // to the blank line before the next listed time's heading, or to the end of the body less a
    // final blank line. When that heading is never found the entry takes the rest of the body and
    // the next time then throws. The reported line counts from the body, not from the file.
    std::vector<std::pair<QString, QString>> entries;
    qsizetype at = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const QString time = isoTime(scalarOf(times[i]));
        const QString heading = u"## " + time + u"\n\n";
        if (time.isEmpty() || body.mid(at, heading.size()) != heading)
            throw expected(fileName, 1 + static_cast<int>(body.left(at).count(u'\n')),
                           u"the heading \"## " + scalarOf(times[i]) + u"\" of the time listed");
        at += heading.size();
        qsizetype end = body.size();
        if (i + 1 < times.size()) {
            end = body.indexOf(u"\n\n## " + isoTime(scalarOf(times[i + 1])) + u"\n\n", at);
            if (end < 0)
                end = body.size();
        } else if (body.endsWith(QStringLiteral("\n\n"))) {
            end -= 2;
        }
        entries.emplace_back(time, body.mid(at, qMax(0, end - at)));
        // Steps over the blank line that precedes the next heading.
        at = end + 2;
    }
    return entries;
}

void readNote(ImportSource& source, std::map<QString, ImportedJournal>& journals,
              const QByteArray& bytes, const QString& fileName, const QString& defaultJournal)
{
    // Quillvane's own notes keep their entries' line breaks as they are.
    QString raw = decoded(bytes, fileName);
    // Other text has its line breaks made line feeds before splitting.
    if (!raw.startsWith(QStringLiteral("---\n")))
        raw = withLineFeeds(raw);
    Note note = splitNote(raw, fileName);
    const YAML::Node& front = note.frontMatter;
    const bool hasFront = front && front.IsMap();
    // The date comes from the front matter's date, else from created, else from the file name; a
    // time comes only from the first two.
    auto [date, time] = stampOf(hasFront ? scalarOf(front["date"]) : QString());
    if (date.isEmpty() && hasFront)
        std::tie(date, time) = stampOf(scalarOf(front["created"]));
    const QRegularExpressionMatch name = dayFileName().match(QFileInfo(fileName).fileName());
    if (date.isEmpty() && name.hasMatch())
        date = isoDate(name.captured(1));
    if (date.isEmpty()) {
        source.unreadable << fileName + u": expected a date in the front matter or the file name";
        return;
    }
    const QString journalName =
        hasFront && front["journal"] ? scalarOf(front["journal"]) : defaultJournal;
    // Notes naming the same journal land in one ImportedJournal through the map.
    ImportedJournal& journal = journals[journalName];
    journal.name = journalName;
    // A times list splits the body into one entry per time, and tags are then not added.
    if (hasFront && front["times"] && front["times"].IsSequence()) {
        for (auto& [at, text] : entriesAtTimes(note.body, front["times"], fileName))
            addEntry(source, journal, {date, at, text}, fileName);
        return;
    }
    // Otherwise the whole body is one entry: leading empty lines are dropped, tags follow after a
    // blank line as "Tags: a, b", and no time means midnight.
    QString text = chopTrailingSpace(withLineFeeds(note.body));
    while (text.startsWith(u'\n'))
        text.remove(0, 1);
    const QStringList tags = hasFront ? tagsOf(front["tags"]) : QStringList();
    if (!tags.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n\n")) + u"Tags: "
            + tags.join(QStringLiteral(", "));
    addEntry(source, journal, {date, time.isEmpty() ? QStringLiteral("00:00:00") : time, text},
             fileName);
}

ImportSource sourceOf(ImportSource source, std::map<QString, ImportedJournal>& journals)
{
    // Journals come out in the map's order of names, not in the order of the files.
    for (auto& [name, journal] : journals)
        source.journals.push_back(std::move(journal));
    return source;
}

} // namespace

ImportSource readMarkdownNote(const QByteArray& bytes, const QString& fileName)
{
    ImportSource source;
    std::map<QString, ImportedJournal> journals;
    // A single note's default journal has an empty name.
    readNote(source, journals, bytes, fileName, QString());
    return sourceOf(std::move(source), journals);
}

ImportSource readMarkdownFolder(const QString& folder)
{
    const QDir root(folder);
    QStringList files;
    // Day files are picked by their file name alone, in any subfolder, and read in order of
    // relative path.
    for (QDirIterator it(folder, {QStringLiteral("*.md")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        if (dayFileName().match(QFileInfo(path).fileName()).hasMatch())
            files << root.relativeFilePath(path);
    }
    files.sort();
    if (files.isEmpty())
        throw ImportError(folder + u": expected a folder of notes named YYYY-MM-DD.md");
    ImportSource source;
    std::map<QString, ImportedJournal> journals;
    // cleanPath drops a trailing slash, so "notes/" still names the journal "notes".
    const QString folderName = QFileInfo(QDir::cleanPath(folder)).fileName();
    for (const QString& relative : files) {
        QFile file(root.filePath(relative));
        if (!file.open(QIODevice::ReadOnly))
            throw ImportError(file.fileName() + u": " + file.errorString());
        readNote(source, journals, file.readAll(), relative, folderName);
    }
    return sourceOf(std::move(source), journals);
}
