/*
 * Turns journals read from the store into the Markdown, Markdown-folder, HTML and Quillvane JSON
 * exports. readForExport collects the rows into an ExportedJournal. The writers then walk its
 * entries and group them by date with forEachDay, which needs each date's rows to arrive next to
 * each other. Markdown and JSON take the entry texts as the stored UTF-8 bytes; only the HTML
 * export decodes them to a QString and escapes them.
 */
#include "core/export/journalexports.h"

#include "core/common/failure.h"
#include "core/export/documentwriters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString textOf(const EntryRecord& entry)
{
    return QString::fromUtf8(entry.entryUtf8);
}

// The entries of each date, in order.
template <typename Visit> void forEachDay(const ExportedJournal& journal, const Visit& visit)
{
    // A run ends at the first row whose date differs from the run's first row. Dates A, A, B, A
    // give three visits, one of them for A alone.
    std::size_t first = 0;
    while (first < journal.entries.size()) {
        std::size_t end = first;
        while (end < journal.entries.size()
               && journal.entries[end].date == journal.entries[first].date)
            ++end;
        visit(journal.entries[first].date, first, end);
        first = end;
    }
}

// A JSON string: quotes, backslashes and control characters escaped, the rest
// as UTF-8.
void appendJsonString(QByteArray& json, const QByteArray& utf8)
{
    json += '"';
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (c == '\n') {
            json += "\\n";
        } else if (c == '\r') {
            json += "\\r";
        } else if (c == '\t') {
            json += "\\t";
        } else if (byte < 0x20) {
            json += QByteArray("\\u00") + QByteArray::number(byte, 16).rightJustified(2, '0');
        } else {
            json += c;
        }
    }
    json += '"';
}

QByteArray dayNote(const ExportedJournal& journal, std::size_t first, std::size_t end)
{
    QByteArray note = "---\ndate: " + journal.entries[first].date.toUtf8() + "\njournal: ";
    appendJsonString(note, journal.name.toUtf8()); // a JSON string is a YAML string
    // The times go in as a flow list, e.g. times: ["08:10:00", "21:45:30"], and only the first has
    // no leading comma.
    note += "\ntimes: [";
    for (std::size_t i = first; i < end; ++i)
        note += (i > first ? ", \"" : "\"") + journal.entries[i].time.toUtf8() + '"';
    note += "]\n---\n";
    for (std::size_t i = first; i < end; ++i)
        note += "## " + journal.entries[i].time.toUtf8() + "\n\n" + journal.entries[i].entryUtf8
            + "\n\n";
    return note;
}

const char kHtmlStyle[] =
    "body{font-family:Georgia,'Liberation Serif',serif;line-height:1.5;max-width:40em;"
    "margin:2em auto;padding:0 1em;color:#222;background:#fff}"
    "h1{font-size:1.8em;border-bottom:1px solid #ccc;padding-bottom:.2em}"
    "h2{font-size:1.2em;margin:1.8em 0 .4em;color:#444;break-after:avoid}"
    "article{margin:0 0 1em;break-inside:avoid}"
    ".time{font-family:'Liberation Sans',Arial,sans-serif;font-size:.85em;color:#666;margin:0}"
    ".text{white-space:pre-wrap;margin:.2em 0 0}"
    "@media print{body{max-width:none;margin:0;padding:0;font-size:11pt}"
    "h1{border:none}a{color:inherit}}";

} // namespace

ExportedJournal readForExport(JournalStore& store, const JournalRow& journal, ExportOrder order,
                              const std::function<bool()>& between)
{
    ExportedJournal read{journal.name, {}};
    // A row is kept before `between` is asked, so a stop still leaves the row just read in the
    // result. Its answer goes back to the store's loop; with no `between` it is always true.
    const auto keep = [&](const EntryRecord& row) {
        read.entries.push_back(row);
        return !between || between();
    };
    // AsStored reads through forEachEntryRecord; every other order reads through forEachExportRow.
    if (order == ExportOrder::AsStored)
        store.forEachEntryRecord(journal.id, keep);
    else
        store.forEachExportRow(journal.id, keep);
    return read;
}

QByteArray markdownDocument(const ExportedJournal& journal)
{
    QByteArray markdown = "# " + journal.name.toUtf8() + "\n";
    forEachDay(journal, [&](const QString& date, std::size_t first, std::size_t end) {
        markdown += "\n## " + date.toUtf8() + "\n";
        for (std::size_t i = first; i < end; ++i)
            markdown += "\n**" + journal.entries[i].time.toUtf8() + "**\n\n"
                + journal.entries[i].entryUtf8 + "\n";
    });
    return markdown;
}

void writeMarkdownFolder(const ExportedJournal& journal, const QString& folder)
{
    const QFileInfo info(folder);
    // A path that is a file stops the export before anything is made. A missing folder is made
    // along with its parents.
    if (info.exists() && !info.isDir())
        throw ProcedureFailure(
            QStringLiteral("Cannot save %1: it is a file, not a folder.").arg(folder));
    if (!info.exists()) {
        if (!QDir().mkpath(folder))
            throw ProcedureFailure(
                QStringLiteral("Cannot save %1: the folder cannot be made.").arg(folder));
        // A folder chosen that is there already keeps its own permissions.
        QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    forEachDay(journal, [&](const QString& date, std::size_t first, std::size_t end) {
        // Each note goes through WriteTextFile, so it replaces any note of the same date whole or
        // leaves it as it was.
        WriteTextFile(dayNote(journal, first, end), QDir(folder).filePath(date + u".md"));
    });
}

QString htmlDocument(const ExportedJournal& journal)
{
    // The escaped name serves both the title and the h1. Entry texts are escaped as well, and the
    // .text rule's pre-wrap keeps their line breaks.
    const QString name = journal.name.toHtmlEscaped();
    QString html = u"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>" + name
        + u"</title>\n<style>" + QString::fromLatin1(kHtmlStyle) + u"</style>\n</head><body>\n<h1>"
        + name + u"</h1>\n";
    forEachDay(journal, [&](const QString& date, std::size_t first, std::size_t end) {
        html += u"<section>\n<h2>" + date + u"</h2>\n";
        for (std::size_t i = first; i < end; ++i)
            html += u"<article><p class=\"time\">" + journal.entries[i].time
                + u"</p><p class=\"text\">" + textOf(journal.entries[i]).toHtmlEscaped()
                + u"</p></article>\n";
        html += u"</section>\n";
    });
    return html + u"</body></html>\n";
}

QByteArray quillvaneJson(const std::vector<ExportedJournal>& journals)
{
    // Every journal and every entry except the first is preceded by a comma. An empty list gives
    // "journals": [ followed by a newline and ]}.
    QByteArray json = "{\"format\": \"Quillvane journals\", \"version\": 1, \"journals\": [";
    for (std::size_t j = 0; j < journals.size(); ++j) {
        json += j == 0 ? "\n{\"name\": " : ",\n{\"name\": ";
        appendJsonString(json, journals[j].name.toUtf8());
        json += ", \"entries\": [";
        const std::vector<EntryRecord>& entries = journals[j].entries;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            json += (i == 0 ? "\n  {\"id\": " : ",\n  {\"id\": ")
                + QByteArray::number(entries[i].entryId) + ", \"date\": \""
                + entries[i].date.toUtf8() + "\", \"time\": \"" + entries[i].time.toUtf8()
                + "\", \"text\": ";
            appendJsonString(json, entries[i].entryUtf8);
            json += '}';
        }
        json += "]}";
    }
    return json + "\n]}\n";
}
