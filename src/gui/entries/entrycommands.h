#pragma once

#include <QObject>

class EntryView;
class JournalChooser;
class QLineEdit;
struct CommandContext;

// The entry commands of the main window: list the open journal's entries,
// show a date's entries in the pane, add, edit, delete and search.
class EntryCommands : public QObject {
    Q_OBJECT

public:
    EntryCommands(const CommandContext& context, JournalChooser& journals, EntryView& entries,
                  QLineEdit& searchBox, QObject* parent = nullptr);

    // Lists the chosen journal's entries once its password is checked.
    void listJournalEntries();
    // The pane: every entry of the selected line's date.
    void showDateEntries();
    void addEntry();
    void editSelectedEntry();
    // Deletes every entry of the selected line's date, after a question.
    void deleteEntriesOfSelectedDate();
    void search();

private:
    const CommandContext& m_context;
    JournalChooser& m_journals;
    EntryView& m_entries;
    QLineEdit& m_searchBox;
};
