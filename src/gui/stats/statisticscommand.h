#pragma once

class EntryView;
class JournalChooser;
struct CommandContext;

// Statistics: the open journal's entries added up (their texts read in memory
// only) and shown in a dialog.
class StatisticsCommand {
public:
    StatisticsCommand(const CommandContext& context, JournalChooser& journals, EntryView& entries);
    void showStatistics();

private:
    const CommandContext& m_context;
    JournalChooser& m_journals;
    EntryView& m_entries;
};
