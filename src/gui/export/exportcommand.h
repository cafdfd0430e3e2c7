#pragma once

#include "core/export/exporttext.h"

class JournalChooser;
class ProcedureGuard;
class QString;
struct CommandContext;
struct JournalRow;

// Export Journal: the chosen journal, its password checked, to a text file, a
// word-processor document, Markdown, HTML, PDF, OpenDocument text or
// Quillvane JSON, by the extension of the name the user gives.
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
