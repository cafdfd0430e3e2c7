/*
 * Carries out the main window's journal commands by driving the JournalChooser (journal and
 * password boxes), the EntryView and EntryCommands through one shared CommandContext. Each command
 * runs its numbered steps under a ProcedureGuard named after its form control. A refill fills the
 * chooser with the event loop running, so listJournals and reloadAfterSync check their refill
 * ticket and the m_choices counter, which chooseJournal raises, before they choose anything
 * afterwards. Rename and delete first pass the chooser's open-journal check, then list the
 * journals again.
 */
#include "gui/journals/journalcommands.h"

#include "core/store/backups.h"
#include "core/store/journalstore.h"
#include "gui/common/commandcontext.h"
#include "gui/common/windowpointer.h"
#include "gui/entries/entrycommands.h"
#include "gui/entries/entryview.h"
#include "gui/journals/journalchooser.h"
#include "gui/journals/newjournaldialog.h"

JournalCommands::JournalCommands(const CommandContext& context, JournalChooser& journals,
                                 EntryView& entries, EntryCommands& entryCommands, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_journals(journals)
    , m_entries(entries)
    , m_entryCommands(entryCommands)
{
}

void JournalCommands::listJournals()
{
    ProcedureGuard g = m_context.guard(QStringLiteral("Form1.listJournals"));
    // The ticket is taken before the box is emptied. Any later beginRefill, from another listing
    // or from reloadAfterSync, makes this ticket stale, and the closing choose-none step is then
    // skipped.
    const ViewGeneration::Ticket refill = m_journals.beginRefill();
    g.step(102, [&] { m_context.pointer.set(WindowPointer::Hourglass); });
    g.step(106, [&] { m_journals.clear(); });
    g.step(108, [&] { m_entries.clearList(); });
    g.step(110, [&] { m_journals.clearPassword(); });
    g.step(112, [&] { m_entries.clearPane(); });
    bool current = true;
    // chooseJournal raises m_choices, so a different value after the fill means the user picked a
    // journal while the fill ran the event loop.
    const quint64 choicesBefore = m_choices;
    g.step(114, [&] { current = m_journals.fill(refill); });
    // A journal the user chose during the fill's event-loop passes stays chosen.
    if (current && refill.isCurrent() && m_choices == choicesBefore)
        g.step(118, [&] { m_journals.chooseNone(); });
    g.step(120, [&] { m_context.pointer.set(WindowPointer::Default); });
}

void JournalCommands::reloadAfterSync()
{
    ProcedureGuard g = m_context.guard(QStringLiteral("Form1.reloadAfterSync"));
    // The choice and the box text are read before the refill, because clearRows empties the rows
    // that chosen() reads.
    const std::optional<JournalRow> chosen = m_journals.chosen();
    const QString boxText = m_journals.chosenName();
    // The journal counts as open when the store holds its data key or the entry list shows its
    // entries. A journal without a password has no key but can still be listed.
    const bool open = chosen
        && (m_context.store.holdsKeyOf(chosen->id)
            || (m_entries.listing() && m_entries.listing()->journalId == chosen->id));
    const quint64 choicesBefore = m_choices;
    const ViewGeneration::Ticket refill = m_journals.beginRefill();
    bool current = false;
    g.step(100, [&] {
        // clearRows rather than clear keeps the held key, so an open journal stays open through
        // the refill.
        m_journals.clearRows();
        current = m_journals.fill(refill);
    });
    // A refill, or a journal the user chose, during the fill's event-loop
    // passes took over.
    if (!current || !refill.isCurrent() || m_choices != choicesBefore)
        return;
    // Nothing was chosen before the sync, so the text the user had typed in the box is put back.
    if (!chosen) {
        m_journals.chooseNone();
        m_journals.restoreTypedText(boxText);
        return;
    }
    // The journal is found again by its id, so rows reordered or renamed elsewhere still lead back
    // to it.
    const std::optional<JournalRow> now = m_journals.choose(chosen->id);
    if (!now)
        m_journals.chooseNone();
    // The journal is closed when it has gone, or when its password wrap differs from the one read
    // before the sync. For example, a password changed elsewhere gives different wrap bytes, and
    // the entries and pane are emptied. A journal that was not open is only re-chosen or left
    // unchosen.
    if (open && (!now || now->keys.passwordWrap != chosen->keys.passwordWrap)) {
        closeJournalViews();
        return;
    }
    // Otherwise the open journal's entries are listed again with the key the store still holds, so
    // no password is asked for.
    g.step(102, [&] { m_entryCommands.reloadList(); });
}

void JournalCommands::closeJournalViews()
{
    // The data key is forgotten before the views are emptied, and the password box becomes
    // editable for the next journal's password.
    m_context.store.forgetKey();
    m_journals.setPasswordEditable(true);
    m_entries.clearList();
    m_entries.clearPane();
    m_journals.clearPassword();
}

void JournalCommands::chooseJournal()
{
    // The count goes up before anything else, so a refill running in the event loop sees the
    // choice and leaves it in place.
    ++m_choices;
    closeJournalViews();
}

void JournalCommands::openJournal()
{
    ProcedureGuard g = m_context.guard(QStringLiteral("Form1.PushButton7_Click"));
    g.step(100, [&] { m_entryCommands.listJournalEntries(); });
}

void JournalCommands::closeJournal()
{
    ProcedureGuard g = m_context.guard(QStringLiteral("Form1.PushButton10_Click"));
    // These two run before and outside the numbered steps.
    m_context.store.forgetKey();
    m_entries.clearPane();
    g.step(100, [&] { m_journals.setPasswordEditable(true); });
    g.step(102, [&] { m_entries.clearList(); });
    g.step(104, [&] { m_entries.setPaneText(QStringLiteral(""), QStringLiteral("")); });
    g.step(106, [&] { m_journals.clearPassword(); });
}

void JournalCommands::newJournal()
{
    ProcedureGuard g = m_context.guard(QStringLiteral("Form1.PushButton1_Click"));
    g.step(100, [&] {
        NewJournalDialog dialog(m_context);
        // The dialog emits journalAdded before it closes, so the list is refilled while the modal
        // dialog is still up.
        connect(&dialog, &NewJournalDialog::journalAdded, this, &JournalCommands::listJournals);
        dialog.exec();
    });
}

void JournalCommands::renameJournal()
{
    ProcedureGuard g = m_context.guard(QStringLiteral("Form1.PushButton8_Click"));
    // openChosen gives nothing when no journal is chosen or the password check fails, so a rename
    // needs the right password.
    if (!m_journals.openChosen(g, 102, 104))
        return;
    QString newName;
    g.step(106, [&] {
        newName = m_context.prompts.inputBox(&m_context.window,
                                             u"Rename [" + m_journals.chosenName() + u"] to :",
                                             QStringLiteral("Rename Journal"), QStringLiteral(""));
    });
    // An empty name leaves the journal as it is.
    if (newName.isEmpty())
        return;
    const QString problem = JournalStore::unstorableText(newName, QStringLiteral("The new name"));
    if (!problem.isEmpty()) {
        m_context.messageBox(problem);
        return;
    }
    // The journal chosen now: the list may have changed while the box was up.
    g.step(110, [&] {
        m_context.store.renameJournal(m_journals.chosen().value_or(JournalRow{}).id, newName);
    });
    g.step(112, [&] { listJournals(); });
}

void JournalCommands::deleteJournal()
{
    ProcedureGuard g = m_context.guard(QStringLiteral("Form1.PushButton2_Click"));
    if (!m_journals.openChosen(g, 102, 104))
        return;
    MessageAnswer answer = MessageAnswer::No;
    g.step(106, [&] {
        answer = m_context.messageBox(u"Are you sure you want to delete " + m_journals.chosenName()
                                          + u'?',
                                      MessageStyle::YesNo);
    });
    if (answer != MessageAnswer::Yes)
        return;
    qint64 journalId = 0;
    // The id is read after the confirmation box closes, from the journal chosen at that moment.
    g.step(108, [&] { journalId = m_journals.chosen().value_or(JournalRow{}).id; });
    QString notCopied;
    // Before removal a copy is attempted. A non-empty result is the message saying why no copy was
    // made, and the delete is then abandoned.
    g.step(109, [&] { notCopied = Backups::copyBeforeRemoval(m_context.store); });
    if (!notCopied.isEmpty()) {
        m_context.messageBox(notCopied);
        return;
    }
    g.step(110, [&] { m_context.store.deleteJournal(journalId); });
    g.step(112, [&] { listJournals(); });
}
