#pragma once

#include "core/store/journalstore.h"
#include "gui/entries/entryview.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class EntryDialog;
class Spelling;
class EntryTextMaker;
class ProcedureGuard;
struct EntryRecord;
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
    // A day chosen in the calendar: its line selected where it is listed, and
    // its entries in the pane.
    void showEntriesOfDate(const QString& isoDate);
    // The pane: the open journal's entries of this month and day in the
    // years before, each under its date and time.
    void showOnThisDay(const QDate& today);
    void addEntry();
    void editSelectedEntry();
    // Deletes every entry of the selected line's date, after a question.
    void deleteEntriesOfSelectedDate();
    void search();
    // The listed entries read again after the file changed elsewhere: the
    // same journal, or the same search, without asking for the password, the
    // selected line selected again where it is still listed.
    void reloadList();
    // "Entry Template…": the template of all journals, or of the chosen one.
    void editTemplate();

    // Drafts (entrydrafts.cpp). At start: each draft a crash left is offered
    // back, Restore choosing its journal and opening the entry dialog on it
    // once the journal is open (at once when it has no password), Discard
    // removing it.
    void offerDrafts();
    // The open entry dialog, if any, closed with its text kept as a draft,
    // which opens again with its journal: the journal is being locked.
    void parkOpenDialog();

private:
    bool offerDraft(const DraftRow& draft, const QString& journalName);
    void resumeParkedDraft(qint64 journalId);
    void openDraft(const DraftRow& draft);
    // Spelling and the other help a dialog gets when it opens.
    void prepareDialog(EntryDialog& dialog);
    void fillPane(qint64 journalId, const QString& isoDate);
    // Fills the pane with the entries `walk` visits, each under its heading;
    // `whenNone` when it visits none.
    using PaneWalk = std::function<void(const JournalStore::RowVisitor<EntryRow>&)>;
    using PaneHeading = std::function<QString(EntryTextMaker&, const EntryRow&)>;
    void showInPane(ProcedureGuard& g, int step, const PaneWalk& walk, const PaneHeading& heading,
                    const QString& whenNone);
    // Refills the entry list with the journal's rows that `keep` accepts (all
    // of them when there is no `keep`), the hourglass showing, as steps 114 to
    // 128 of the command. False when another fill took over.
    bool fillList(ProcedureGuard& g, const EntryView::Listing& listing, EntryTextMaker& texts,
                  const std::function<bool(const EntryRecord&)>& keep);

    const CommandContext& m_context;
    JournalChooser& m_journals;
    EntryView& m_entries;
    QLineEdit& m_searchBox;
    QPointer<EntryDialog> m_openDialog;
    Spelling* m_spelling = nullptr; // made with the first dialog
    // A draft waiting for its journal to be opened.
    std::optional<DraftRow> m_parkedDraft;
};
