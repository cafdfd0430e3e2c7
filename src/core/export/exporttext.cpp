/*
 * Builds the UTF-8 text of a journal export and maps file names and format names onto
 * ExportFormat. Call appendName first, then appendEntry once per row; both only add to m_utf8,
 * which utf8() hands out. A single table, kFormats, serves all three format look-ups, so a format
 * added there is at once found by extension, found by name and listed.
 */
#include "core/export/exporttext.h"

void ExportText::appendName(const QString& journalName)
{
    m_utf8 += journalName.toUtf8() + "\r\n\r\n";
}

void ExportText::appendEntry(const EntryRecord& row)
{
    m_utf8 += m_texts.dateText(row.date).toUtf8() + "\r\n" + m_texts.timeText(row.time).toUtf8()
        + "\r\n" + row.entryUtf8 + "\r\n\r\n";
}

namespace {

struct FormatName {
    ExportFormat format;
    const char16_t* name;
    const char16_t* extension;
};

// A null extension leaves a format reachable only by name, or, for the folder, by a trailing "/".
// exportFormatNames lists the names in this table's order.
constexpr FormatName kFormats[] = {
    {ExportFormat::Text, u"txt", u"txt"},
    {ExportFormat::Word, u"doc", u"doc"},
    {ExportFormat::Markdown, u"markdown", u"md"},
    {ExportFormat::MarkdownFolder, u"markdown-folder", nullptr},
    {ExportFormat::Html, u"html", u"html"},
    {ExportFormat::Pdf, u"pdf", u"pdf"},
    {ExportFormat::OpenDocument, u"odt", u"odt"},
    {ExportFormat::Json, u"json", u"json"},
};

} // namespace

ExportFormat exportFormatOf(const QString& fileName)
{
    if (fileName.endsWith(u'/'))
        return ExportFormat::MarkdownFolder;
    QString extension = fileName.section(u'.', -1).toLower();
    if (extension == u"htm")
        extension = QStringLiteral("html");
    for (const FormatName& known : kFormats)
        if (known.extension && extension == QStringView(known.extension))
            return known.format;
    return ExportFormat::None;
}

ExportFormat exportFormatNamed(const QString& name)
{
    for (const FormatName& known : kFormats)
        if (name == QStringView(known.name))
            return known.format;
    return ExportFormat::None;
}

QStringList exportFormatNames()
{
    QStringList names;
    for (const FormatName& known : kFormats)
        names << QString::fromUtf16(known.name);
    return names;
}
