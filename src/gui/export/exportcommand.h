#pragma once

class JournalChooser;
struct CommandContext;

// Export Journal: the chosen journal, its password checked, to a text file or
// a word-processor document the user names.
class ExportCommand {
public:
    ExportCommand(const CommandContext& context, JournalChooser& journals);
    void exportJournal();

private:
    const CommandContext& m_context;
    JournalChooser& m_journals;
};
