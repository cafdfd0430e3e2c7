/*
 * Runs the Export Journal command: once the chosen journal's password passes, it asks for a file
 * name, derives the format from it, reads the entries and writes them out, each stage inside a
 * numbered ProcedureGuard step. Text and Word output are built row by row into an ExportText.
 * Every other format goes through exportDocument, which reads a whole ExportedJournal and hands it
 * to saveExport. Each stage returns early when the one before yields nothing or fails, and "Done."
 * appears only after the write step succeeded.
 */
#include "gui/export/exportcommand.h"

#include "core/export/documentwriters.h"
#include "core/export/exporttext.h"
#include "core/export/printeddocuments.h"
#include "core/store/journalstore.h"
#include "gui/common/answering.h"
#include "gui/common/commandcontext.h"
#include "gui/common/windowpointer.h"
#include "gui/journals/journalchooser.h"

ExportCommand::ExportCommand(const CommandContext& context, JournalChooser& journals)
    : m_context(context)
    , m_journals(journals)
{
}

void ExportCommand::exportJournal()
{
    ProcedureGuard g = m_context.guard(QStringLiteral("Form1.PushButton6_Click"));
    if (!m_journals.hasChoice()) {
        m_context.messageBox(QStringLiteral("Select Journal to export."));
        return;
    }
    // openChosen checks the typed password; an empty result ends the command with no further
    // message here.
    const std::optional<JournalRow> journal = m_journals.openChosen(g, 104, 106);
    if (!journal)
        return;
    QString fileName;
    g.step(108, [&] {
        fileName = m_context.prompts.saveFileName(
            &m_context.window, QStringLiteral("Save File"),
            QStringLiteral("Text File (*.txt)|*.txt|Word Files (*.doc)|*.doc|"
                           "Markdown (*.md)|*.md|Web Page (*.html)|*.html|PDF (*.pdf)|*.pdf|"
                           "OpenDocument Text (*.odt)|*.odt|Quillvane JSON (*.json)|*.json|"
                           "Markdown Folder, a file a day|/|"));
    });
    // No name chosen: the command ends.
    if (fileName.isEmpty())
        return;
    // Nothing is removed or written for a name the export cannot write.
    ExportFormat format = ExportFormat::None;
    g.step(114, [&] { format = exportFormatOf(fileName); });
    if (format == ExportFormat::None) {
        m_context.messageBox(QStringLiteral(
            "Choose a file name ending in .txt, .doc, .md, .html, .pdf, .odt or .json."));
        return;
    }
    // Only Text and Word are built here from appended rows; the remaining formats need the
    // structured journal that exportDocument reads.
    if (format != ExportFormat::Text && format != ExportFormat::Word) {
        exportDocument(g, *journal, format, fileName);
        return;
    }
    ExportText text;
    g.step(116, [&] { text.appendName(m_journals.chosenName()); });
    // A journal read only in part is never written as if it were whole.
    const bool read = g.step(118, [&] {
        ViewGeneration exports;
        RowLoop loop(exports.next());
        // Rows are appended in the order forEachExportRow delivers them; the loop.next() result
        // returned to it decides whether another row is read.
        m_context.store.forEachExportRow(journal->id, [&](const EntryRecord& row) {
            text.appendEntry(row);
            return loop.next();
        });
    });
    if (!read)
        return;
    // A failed write was reported; it is not followed by "Done.".
    const bool written = g.step(124, [&] {
        HourglassScope hourglass(m_context.pointer);
        if (format == ExportFormat::Text)
            WriteTextFile(text.utf8(), fileName);
        else
            SaveWordDocument(fileName, text.utf8());
    });
    if (written)
        g.step(126, [&] { m_context.messageBox(QStringLiteral("Done.")); });
}

// The formats beyond text and Word: the journal read whole (the window
// answering between rows), then written.
void ExportCommand::exportDocument(ProcedureGuard& g, const JournalRow& journal,
                                   ExportFormat format, const QString& fileName)
{
    ExportedJournal read;
    const bool wasRead = g.step(118, [&] {
        ViewGeneration exports;
        RowLoop loop(exports.next());
        read = readForExport(m_context.store, journal,
                             format == ExportFormat::Json ? ExportOrder::AsStored
                                                          : ExportOrder::ByDateAndTime,
                             [&loop] { return loop.next(); });
        read.name = m_journals.chosenName();
    });
    if (!wasRead)
        return;
    const bool written = g.step(124, [&] {
        HourglassScope hourglass(m_context.pointer);
        // saveExport receives a list holding only this one journal.
        whileAnswering([&] { saveExport(format, {read}, fileName); });
    });
    if (written)
        g.step(126, [&] { m_context.messageBox(QStringLiteral("Done.")); });
}
