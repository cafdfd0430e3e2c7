/*
 * Carries out the main window's entry commands against the journal store and the entry view. Each
 * command opens a ProcedureGuard under its own procedure name and runs its risky parts through
 * g.step with a step number; g.step returns whether that step ran through, and some commands stop
 * on false. Listing and searching both go through fillList, and the pane commands through
 * showInPane. Both walk the store's rows under a ticket, so a fill that a newer one overtook is
 * dropped instead of shown. The add and edit commands build an EntryDialog, connect its saved
 * signal back to listJournalEntries so the list is refilled after a save, and hand it the shared
 * Spelling before exec.
 */
#include "gui/entries/entrycommands.h"

#include "core/entries/entrytemplate.h"
#include "core/entries/entrytext.h"
#include "core/store/backups.h"
#include "core/store/journalstore.h"
#include "core/store/textforms.h"
#include "gui/common/commandcontext.h"
#include "gui/common/windowpointer.h"
#include "gui/entries/entrydialog.h"
#include "gui/entries/entryview.h"
#include "gui/entries/spelling.h"
#include "gui/entries/templatedialog.h"
#include "gui/journals/journalchooser.h"

#include <QLineEdit>

#include <memory>

namespace {
// Blanks at both ends removed; other white space counts as text.
QString trimBlanks(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    // Only U+0020 counts as a blank here, so "  \t " trims to "\t", which is not empty.
    while (first < last && text.at(first) == u' ')
        ++first;
    while (last > first && text.at(last - 1) == u' ')
        --last;
    // All blanks: first meets last, and mid gives an empty string.
    return text.mid(first, last - first);
}

// The whole text of a listed entry, read afresh from the file.
QString storedText(JournalStore& store, const EntryLine& line)
{
    // An empty optional means the store found no text for this entry. The throw makes the calling
    // step fail, so the edit command's step 108 returns false and the dialog is never shown.
    const std::optional<QByteArray> text = store.entryText(line.journalId, line.entryId);
    if (!text)
        throw StoreError(QStringLiteral("This entry cannot be read: it was removed, or changed "
                                        "or damaged outside Quillvane. It was left as it is."));
    return QString::fromUtf8(*text);
}
} // namespace

EntryCommands::EntryCommands(const CommandContext& context, JournalChooser& journals,
                             EntryView& entries, QLineEdit& searchBox, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_journals(journals)
    , m_entries(entries)
    , m_searchBox(searchBox)
{
}

void EntryCommands::listJournalEntries()
{
    ProcedureGuard g = m_context.guard(QStringLiteral("Form1.listJournalEntries"));
    // openChosen is given steps 104 and 106 and a callback that clears the list as step 108. An
    // empty result ends the command there.
    const std::optional<JournalRow> journal =
        m_journals.openChosen(g, 104, 106, [&] { g.step(108, [&] { m_entries.clearList(); }); });
    if (!journal)
        return;
    g.step(112, [&] { m_journals.setPasswordEditable(false); });
    EntryTextMaker texts;
    // No filter, so the store's places are listed without reading entry texts. The empty search
    // phrase also marks the listing as unfiltered for reloadList.
    fillList(g, EntryView::Listing{journal->id, QString()}, texts, {});
    // After the listing, a draft parked for this journal, if there is one, is taken up.
    resumeParkedDraft(journal->id);
}

bool EntryCommands::fillList(ProcedureGuard& g, const EntryView::Listing& listing,
                             EntryTextMaker& texts,
                             const std::function<bool(const EntryRecord&)>& keep)
{
    const qint64 journalId = listing.journalId;
    g.step(114, [&] { m_context.pointer.set(WindowPointer::Hourglass); });
    // The fill carries the ticket that RowLoop checks below.
    EntryListModel::Fill fill = m_entries.model().beginFill(journalId);
    bool current = false;
    g.step(116, [&] {
        RowLoop loop(fill.ticket());
        // The visitor adds the rows that keep accepts, with the date text made for each one. It
        // hands loop.next()'s result back to the store as whether to go on, so a fill that another
        // fill took over stops walking early.
        const auto list = [&](const EntryRecord& record) {
            if (!keep || keep(record))
                fill.add(record.entryId, record.date, record.time, texts.dateText(record.date));
            return loop.next();
        };
        // The list shows no texts: without a filter they need not be read.
        if (keep)
            m_context.store.forEachEntryRecord(journalId, list);
        else
            m_context.store.forEachEntryPlace(journalId, list);
        // finish reports whether this fill is still the current one.
        current = loop.finish();
    });
    g.step(126, [&] { fill.finish(); });
    g.step(128, [&] { m_context.pointer.set(WindowPointer::Default); });
    // The listing is current only when neither the loop nor the model's fill was overtaken. Only
    // then is it recorded, and reloadList later refills exactly that recorded listing.
    current = current && !fill.isStale();
    if (current)
        m_entries.setListing(listing);
    return current;
}

void EntryCommands::reloadList()
{
    // Nothing listed yet leaves nothing to reload. openChosen is never called here, so no password
    // is asked.
    const std::optional<EntryView::Listing> listing = m_entries.listing();
    if (!listing)
        return;
    ProcedureGuard g = m_context.guard(QStringLiteral("Form1.reloadList"));
    // The place (selection and position) is taken before the refill clears the list. It is
    // restored only when the refill stayed current.
    const EntryView::Place place = m_entries.place();
    EntryTextMaker texts;
    EntrySearch search(texts);
    const auto found = [&](const EntryRecord& record) {
        return search.matches(listing->search, record);
    };
    // An empty phrase lists every place unread, as listJournalEntries did. Otherwise each record
    // is matched against the phrase kept in the listing, not the search box's present text.
    const bool current = listing->search.isEmpty() ? fillList(g, *listing, texts, {})
                                                   : fillList(g, *listing, texts, found);
    if (!current)
        return;
    m_entries.restorePlace(place);
    // The pane showed the selected line's date: it shows it again, or nothing.
    if (place.selected)
        showDateEntries();
}

void EntryCommands::showDateEntries()
{
    const std::optional<EntryLine> line = m_entries.selectedLine();
    // No selected line empties the pane.
    if (!line) {
        m_entries.clearPane();
        return;
    }
    fillPane(line->journalId, line->isoDate);
}

void EntryCommands::showEntriesOfDate(const QString& isoDate)
{
    const std::optional<EntryView::Listing> listing = m_entries.listing();
    if (!listing)
        return;
    m_entries.selectDate(isoDate);
    // The pane is filled even when selectDate finds no line for that date.
    fillPane(listing->journalId, isoDate);
}

void EntryCommands::fillPane(qint64 journalId, const QString& isoDate)
{
    // Both showDateEntries and showEntriesOfDate report their failures under this one procedure
    // name.
    ProcedureGuard g = m_context.guard(QStringLiteral("Form1.showDateEntries"));
    showInPane(
        g, 110,
        [&](const JournalStore::RowVisitor<EntryRow>& visit) {
            m_context.store.forEachEntryOfDate(journalId, isoDate, visit);
        },
        [](EntryTextMaker& texts, const EntryRow& entry) -> QString {
            // All rows share the date, so each heading is only its time.
            return texts.timeText(entry.time);
        },
        QString());
}

void EntryCommands::showOnThisDay(const QDate& today)
{
    const std::optional<EntryView::Listing> listing = m_entries.listing();
    if (!listing)
        return;
    ProcedureGuard g = m_context.guard(QStringLiteral("Form1.showOnThisDay"));
    showInPane(
        g, 100,
        [&](const JournalStore::RowVisitor<EntryRow>& visit) {
            m_context.store.forEachEntryOnThisDay(listing->journalId, TextForms::isoDate(today),
                                                  visit);
        },
        [](EntryTextMaker& texts, const EntryRow& entry) -> QString {
            // The rows come from several years, so each heading gives both date and time.
            return texts.dateText(entry.date) + u' ' + texts.timeText(entry.time);
        },
        QStringLiteral("No entries on this day in the years before."));
}

void EntryCommands::showInPane(ProcedureGuard& g, int step, const PaneWalk& walk,
                               const PaneHeading& heading, const QString& whenNone)
{
    // clearPane empties the pane and returns the ticket of this pane fill. A later clear overtakes
    // it, and loop.finish then returns false.
    const ViewGeneration::Ticket paneFill = m_entries.clearPane();
    HourglassScope hourglass(m_context.pointer);
    QString pane;
    QString markdown;
    bool current = true;
    g.step(step, [&] {
        EntryTextMaker texts;
        RowLoop loop(paneFill);
        walk([&](const EntryRow& entry) {
            const QString shown = heading(texts, entry);
            // The plain pane text and its Markdown form are built side by side from the same
            // heading and entry.
            appendPaneBlock(pane, shown, entry.entry);
            appendMarkdownBlock(markdown, shown, entry.entry);
            return loop.next();
        });
        current = loop.finish();
    });
    if (!current)
        return;
    // Nothing visited: both forms get whenNone, which is an empty string for a date's entries.
    if (pane.isEmpty())
        pane = markdown = whenNone;
    m_entries.setPaneText(pane, markdown);
}

void EntryCommands::addEntry()
{
    ProcedureGuard g = m_context.guard(QStringLiteral("Form1.PushButton3_Click"));
    // With no journal chosen, the command ends silently.
    if (!m_journals.hasChoice())
        return;
    qint64 journalId = 0;
    // value_or gives id 0 if chosen() comes back empty despite hasChoice.
    g.step(102, [&] { journalId = m_journals.chosen().value_or(JournalRow{}).id; });
    std::unique_ptr<EntryDialog> dialog;
    g.step(104, [&] {
        dialog = std::make_unique<EntryDialog>(m_context, EntryDialog::Mode::Add);
        const std::optional<EntryLine> line = m_entries.selectedLine();
        // An invalid QDate (no line selected, or an unreadable date) falls back to today.
        const QDate lineDate = line ? TextForms::fromIsoDate(line->isoDate) : QDate();
        dialog->setDate(lineDate.isValid() ? lineDate : QDate::currentDate());
    });
    // A failed step 104 leaves dialog null, and the command ends.
    if (!dialog)
        return;
    connect(dialog.get(), &EntryDialog::saved, this, &EntryCommands::listJournalEntries);
    g.step(106, [&] { dialog->setTime(QTime::currentTime()); });
    g.step(108, [&] { dialog->setJournal(journalId); });
    // An empty template means the text box starts blank. Otherwise the template is filled from the
    // current date and time in the system locale.
    const QString startText = EntryTemplates::templateFor(journalId);
    if (!startText.isEmpty())
        dialog->setText(filledTemplate(startText, QDateTime::currentDateTime(), QLocale::system()));
    // This must come before exec, so that spelling is attached and m_openDialog points at the
    // dialog while it runs.
    prepareDialog(*dialog);
    // exec blocks until the dialog closes. The dialog is destroyed when the function returns, and
    // m_openDialog, a QPointer, then reads null.
    g.step(110, [&] { dialog->exec(); });
}

void EntryCommands::editSelectedEntry()
{
    ProcedureGuard g = m_context.guard(QStringLiteral("Form1.PushButton5_Click"));
    const std::optional<EntryLine> line = m_entries.selectedLine();
    if (!line)
        return;
    std::unique_ptr<EntryDialog> dialog;
    g.step(102, [&] {
        dialog = std::make_unique<EntryDialog>(m_context, EntryDialog::Mode::Update);
        dialog->setDate(TextForms::fromIsoDate(line->isoDate));
    });
    if (!dialog)
        return;
    connect(dialog.get(), &EntryDialog::saved, this, &EntryCommands::listJournalEntries);
    // Update mode never passes a date to the store, so the date box is disabled to match.
    g.step(104, [&] { dialog->lockDate(); });
    g.step(106, [&] { dialog->setTime(TextForms::fromIsoTime(line->isoTime)); });
    // An entry whose text cannot be read is not opened for editing: a save
    // would overwrite it.
    if (!g.step(108, [&] { dialog->setText(storedText(m_context.store, *line)); }))
        return;
    g.step(110, [&] { dialog->setEditedEntry(line->entryId, line->timeText()); });
    g.step(112, [&] { dialog->setJournal(line->journalId); });
    prepareDialog(*dialog);
    g.step(118, [&] { dialog->exec(); });
}

void EntryCommands::editTemplate()
{
    // With no journal chosen, id 0 and an empty name are passed.
    const std::optional<JournalRow> journal =
        m_journals.hasChoice() ? m_journals.chosen() : std::nullopt;
    TemplateDialog dialog(&m_context.window, journal ? journal->id : 0,
                          journal ? journal->name : QString());
    dialog.exec();
}

void EntryCommands::prepareDialog(EntryDialog& dialog)
{
    // One Spelling is made lazily, with this object as its Qt parent, and every later dialog
    // shares it.
    if (!m_spelling)
        m_spelling = new Spelling(this);
    dialog.setSpelling(*m_spelling);
    m_openDialog = &dialog;
}

void EntryCommands::deleteEntriesOfSelectedDate()
{
    ProcedureGuard g = m_context.guard(QStringLiteral("Form1.PushButton4_Click"));
    const std::optional<EntryLine> line = m_entries.selectedLine();
    if (!line)
        return;
    // Starting at No means a failed step 102 deletes nothing.
    MessageAnswer answer = MessageAnswer::No;
    g.step(102, [&] {
        answer = m_context.messageBox(u"Are you sure you want to delete " + line->dateText + u'?',
                                      MessageStyle::YesNo);
    });
    if (answer != MessageAnswer::Yes)
        return;
    QString notCopied;
    // copyBeforeRemoval returns an empty string when the copy was made, otherwise a message. A
    // message stops the deletion before anything is removed.
    g.step(104, [&] { notCopied = Backups::copyBeforeRemoval(m_context.store); });
    if (!notCopied.isEmpty()) {
        m_context.messageBox(notCopied);
        return;
    }
    g.step(106, [&] { m_context.store.deleteEntriesOfDate(line->journalId, line->isoDate); });
    // Relisting runs the whole listing command, with its own guard and openChosen.
    g.step(108, [&] { listJournalEntries(); });
}

void EntryCommands::search()
{
    ProcedureGuard g = m_context.guard(QStringLiteral("Form1.PushButton9_Click"));
    // A phrase of only blanks counts as none. A tab or line break still counts as a phrase.
    if (trimBlanks(m_searchBox.text()).isEmpty()) {
        m_context.messageBox(QStringLiteral("You forgot to input search entry."));
        m_searchBox.setFocus();
        return;
    }
    const std::optional<JournalRow> journal =
        m_journals.openChosen(g, 106, 108, [&] { g.step(110, [&] { m_entries.clearList(); }); });
    if (!journal)
        return;
    EntryTextMaker texts;
    EntrySearch search(texts);
    // The phrase is read afresh for every row, as typed at that moment; a
    // reload searches for the phrase the search began with.
    fillList(g, EntryView::Listing{journal->id, m_searchBox.text()}, texts,
             [&](const EntryRecord& record) { return search.matches(m_searchBox.text(), record); });
}
