// RedNotebook's data folder: one YAML file a month, "YYYY-MM.txt", its keys
// the day numbers, each day a map of its text and its categories.
#include "core/import/importsource.h"
#include "core/import/sourcetext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <yaml-cpp/yaml.h>

using namespace SourceText;

namespace {

// Compiled once and shared by the file and folder readers. It matches a bare file name and
// captures year and month, e.g. "2021-03.txt" gives 2021 and 3.
const QRegularExpression& monthFileName()
{
    static const QRegularExpression name(QStringLiteral(R"(^(\d{4})-(\d\d)\.txt$)"));
    return name;
}

QString textOf(const YAML::Node& scalar)
{
    return QString::fromStdString(scalar.Scalar());
}

int lineOf(const YAML::Node& node)
{
    // yaml-cpp marks count lines from 0, while the messages count from 1.
    return node.Mark().line + 1;
}

// A category as lines of the text: "Ideas: Invent a machine" for each of its
// entries, or "Ideas" alone.
QStringList categoryLines(const QString& category, const YAML::Node& entries,
                          const QString& fileName)
{
    // A category with a null or absent value becomes a single line holding its name.
    if (!entries || entries.IsNull())
        return {category};
    if (!entries.IsMap())
        throw expected(fileName, lineOf(entries),
                       u"the entries of the category \"" + category + u"\" as a map");
    QStringList lines;
    // Only the keys of the category map are used, and their values are ignored.
    for (const auto& item : entries)
        lines << category + u": " + textOf(item.first);
    return lines;
}

// The day's text, then its categories as lines.
QString dayText(const YAML::Node& day, const QString& fileName)
{
    QString text;
    QStringList categories;
    // Every key other than "text" is taken as a category, in the order of the map.
    for (const auto& item : day) {
        const QString key = textOf(item.first);
        if (key == u"text")
            text = item.second.IsNull() ? QString() : textOf(item.second);
        else
            categories << categoryLines(key, item.second, fileName);
    }
    text = chopTrailingSpace(text);
    if (categories.isEmpty())
        return text;
    // E.g. "Went out" with one category gives "Went out\n\nIdeas: Invent a machine". With no text,
    // only the category lines remain.
    return text.isEmpty() ? categories.join(u'\n') : text + u"\n\n" + categories.join(u'\n');
}

void readMonth(ImportSource& source, ImportedJournal& journal, const QByteArray& bytes,
               const QString& fileName, int year, int month)
{
    const QString text = decoded(bytes, fileName); // checks the UTF-8
    YAML::Node top;
    try {
        top = YAML::Load(text.toStdString());
    } catch (const YAML::Exception& error) {
        // The parser's mark is 0-based like the node marks.
        throw expected(fileName, error.mark.line + 1,
                       u"YAML (" + QString::fromStdString(error.msg) + u')');
    }
    // An empty file has no days and adds nothing.
    if (!top || top.IsNull())
        return;
    if (!top.IsMap())
        throw expected(fileName, lineOf(top), QStringLiteral("a map of day numbers"));
    for (const auto& item : top) {
        bool isNumber = false;
        const int day = textOf(item.first).toInt(&isNumber);
        // A key that is not a scalar whole number, e.g. "x", throws and ends the whole import, not
        // just this day.
        if (!item.first.IsScalar() || !isNumber)
            throw expected(fileName, lineOf(item.first),
                           u"a day number, not \"" + textOf(item.first) + u'"');
        if (!item.second.IsMap())
            throw expected(fileName, lineOf(item.second),
                           QStringLiteral("the text and categories of day %1").arg(day));
        const QString date = isoDate(year, month, day);
        const QString where = fileName + u" day " + QString::number(day);
        // isoDate is empty for a day the month lacks, e.g. 31 in 2021-02. That day is reported and
        // the rest of the month is still read.
        if (date.isEmpty()) {
            source.unreadable << where + u": there is no such day";
            continue;
        }
        const QString entry = dayText(item.second, fileName);
        // A day with neither text nor categories is skipped without a report. Every entry gets
        // midnight, since the day map holds no time.
        if (!entry.isEmpty())
            addEntry(source, journal, {date, QStringLiteral("00:00:00"), entry}, where);
    }
}

} // namespace

ImportSource readRedNotebookMonth(const QByteArray& bytes, const QString& fileName)
{
    // Matched on the base name only, so a full path may be passed.
    const QRegularExpressionMatch name = monthFileName().match(QFileInfo(fileName).fileName());
    if (!name.hasMatch())
        throw ImportError(fileName + u": expected a RedNotebook month file named YYYY-MM.txt");
    ImportSource source;
    ImportedJournal journal;
    readMonth(source, journal, bytes, fileName, name.captured(1).toInt(), name.captured(2).toInt());
    source.journals.push_back(std::move(journal));
    return source;
}

ImportSource readRedNotebookFolder(const QString& folder)
{
    const QDir dir(folder);
    QStringList months;
    // Sorted by name, which for YYYY-MM.txt is calendar order. Other .txt files are ignored.
    for (const QString& name : dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
        if (monthFileName().match(name).hasMatch())
            months << name;
    if (months.isEmpty())
        throw ImportError(folder
                          + u": expected a RedNotebook data folder, months kept as YYYY-MM.txt");
    ImportSource source;
    ImportedJournal journal;
    // All months go into one journal, and the first file that fails stops the import.
    for (const QString& name : months) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            throw ImportError(file.fileName() + u": " + file.errorString());
        const QRegularExpressionMatch parts = monthFileName().match(name);
        // The bare name, not the path, appears in messages.
        readMonth(source, journal, file.readAll(), name, parts.captured(1).toInt(),
                  parts.captured(2).toInt());
    }
    source.journals.push_back(std::move(journal));
    return source;
}
