// Export of a journal to a text file or a word-processor document.
#include "gui/mainwindow/form1.h"
#include "gui/common/prompts.h"
#include "core/export/documentwriters.h"
#include "core/export/exporttext.h"
#include "core/store/journalstore.h"

#include <QComboBox>
#include <QCoreApplication>

void Form1::PushButton6_Click()
{
    ProcedureGuard g = guard(QStringLiteral("Form1.PushButton6_Click"));
    if (journalListIndex() < 0) {
        messageBox(QStringLiteral("Select Journal to export."));
        return;
    }
    JournalItem::Parts journal;
    g.step(104, [&] { journal = selectedJournal(); });
    bool passed = false;
    g.step(106, [&] { passed = checkJournalPassword(); });
    if (!passed)
        return;
    QString fileName;
    g.step(108, [&] {
        fileName = m_prompts.saveFileName(
            this, QStringLiteral("Save File"),
            QStringLiteral("Text File (*.txt)|*.txt|Word Files (*.doc)|*.doc|"));
    });
    if (fileName.isEmpty())
        return;
    // Nothing is removed or written for a name the export cannot write.
    ExportFormat format = ExportFormat::None;
    g.step(114, [&] { format = exportFormatOf(fileName); });
    if (format == ExportFormat::None) {
        messageBox(QStringLiteral("Choose a file name ending in .txt or .doc."));
        return;
    }
    ExportText text;
    g.step(116, [&] { text.appendName(Combo1->currentText()); });
    // A journal read only in part is never written as if it were whole.
    const bool read = g.step(118, [&] {
        dbConnection().forEachExportRow(journal.journalId, [&](const EntryRecord& row) {
            text.appendEntry(row);
            QCoreApplication::processEvents();
            return true;
        });
    });
    if (!read)
        return;
    // A failed write was reported; it is not followed by "Done.".
    const bool written = g.step(124, [&] {
        HourglassScope hourglass(m_pointer);
        if (format == ExportFormat::Text)
            WriteTextFile(text.utf8(), fileName);
        else
            SaveWordDocument(fileName, text.text());
    });
    if (written)
        g.step(126, [&] { messageBox(QStringLiteral("Done.")); });
}
