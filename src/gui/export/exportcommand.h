#pragma once

#include "core/export/exporttext.h"

class JournalChooser;
class ProcedureGuard;
class QString;
struct CommandContext;
struct JournalRow;

// Export Journal: the chosen journal, its password checked, to a text file, a
// word-processor document, Markdown, HTML, PDF, OpenDocument text or
// Quillvane JSON, by the extension of the name the user gives; or to a folder
// of Markdown notes, a file a day, chosen in a folder chooser.
class ExportCommand {
public:
    ExportCommand(const CommandContext& context, JournalChooser& journals);
    void exportJournal();

private:
    void exportDocument(ProcedureGuard& g, const JournalRow& journal, ExportFormat format,
                        const QString& fileName);

    const CommandContext& m_context;
    JournalChooser& m_journals;
};
