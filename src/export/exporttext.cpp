/*
 * Builds export text in m_text and picks an export format from a file name's extension.
 */
#include "export/exporttext.h"

void ExportText::appendName(const QString& journalName)
{
    m_text += journalName + u"\r\n\r\n";
}

void ExportText::appendEntry(const EntryRow& row)
{
    m_text += m_texts.dateText(row.date) + u"\r\n" + m_texts.timeText(row.time) + u"\r\n"
        + row.entry + u"\r\n\r\n";
}

ExportFormat exportFormatOf(const QString& fileName)
{
    // Only the text after the last dot counts, case ignored: "Notes.TXT" is Text, "notes.txt.bak"
    // is None.
    const QString extension = fileName.section(u'.', -1).toLower();
    if (extension == u"txt")
        return ExportFormat::Text;
    if (extension == u"doc")
        return ExportFormat::Word;
    return ExportFormat::None;
}
