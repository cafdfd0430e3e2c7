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

ExportFormat exportFormatOf(const QString& fileName)
{
    const QString extension = fileName.section(u'.', -1).toLower();
    if (extension == u"txt")
        return ExportFormat::Text;
    if (extension == u"doc")
        return ExportFormat::Word;
    return ExportFormat::None;
}
