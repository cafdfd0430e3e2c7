#pragma once

#include <QObject>

class EntryCommands;
class EntryView;
class JournalChooser;
struct CommandContext;

// The journal commands of the main window: the journal list, choosing,
// opening and closing a journal, new, rename and delete.
class JournalCommands : public QObject {
    Q_OBJECT

public:
    JournalCommands(const CommandContext& context, JournalChooser& journals, EntryView& entries,
                    EntryCommands& entryCommands, QObject* parent = nullptr);

    // Rebuilds the journal list from the database and empties the entry views.
    void listJournals();
    // A journal chosen (or the box typed in): the entry views are emptied.
    void chooseJournal();
    void openJournal();
    void closeJournal();
    void newJournal();
    void renameJournal();
    void deleteJournal();
    // After a sync changed the file: the journal list read again, the chosen
    // journal still chosen and an open journal's entries listed again without
    // its password. A journal deleted elsewhere, or open here while its
    // password changed elsewhere, is closed.
    void reloadAfterSync();

private:
    void closeJournalViews();

    const CommandContext& m_context;
    JournalChooser& m_journals;
    EntryView& m_entries;
    EntryCommands& m_entryCommands;
    // How many times the user chose a journal or typed in the box.
    quint64 m_choices = 0;
};
