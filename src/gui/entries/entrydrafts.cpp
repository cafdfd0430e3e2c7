// The entry commands' drafts: those a crash left, offered back at start, and
// the one an open dialog leaves when its journal is locked.

#include "core/store/journalstore.h"
#include "core/store/schema.h"
#include "core/store/textforms.h"
#include "gui/common/commandcontext.h"
#include "gui/entries/entrycommands.h"
#include "gui/entries/entrydialog.h"
#include "gui/journals/journalchooser.h"

#include <QTimer>

#include <memory>

namespace {
QString journalNameOf(JournalStore& store, qint64 journalId)
{
    QString name;
    store.forEachJournal([&](const JournalRow& journal) {
        if (journal.id == journalId)
            name = journal.name;
        return name.isNull();
    });
    return name;
}
} // namespace

void EntryCommands::offerDrafts()
{
    // A file of an older format opened read-only has no drafts table.
    if (m_context.store.formatVersion() < JournalSchema::kDraftsVersion)
        return;
    ProcedureGuard g = m_context.guard(QStringLiteral("Form1.offerDrafts"));
    std::vector<DraftRow> drafts;
    g.step(100, [&] { drafts = m_context.store.drafts(); });
    for (const DraftRow& draft : drafts) {
        QString name;
        g.step(102, [&] { name = journalNameOf(m_context.store, draft.journalId); });
        // A draft whose journal is not in this file (removed on another
        // computer) stays as it is.
        if (name.isNull())
            continue;
        bool restored = false;
        g.step(104, [&] { restored = offerDraft(draft, name); });
        // One dialog at a time: the others are offered at the next start.
        if (restored)
            return;
    }
}

bool EntryCommands::offerDraft(const DraftRow& draft, const QString& journalName)
{
    const TextForms& forms = TextForms::system();
    const QString question =
        QStringLiteral("Quillvane stopped while an entry was being written; its text was kept "
                       "as a draft.\n\nJournal: %1\nDate: %2\nTime: %3\n\nRestore the draft, "
                       "or discard it?")
            .arg(journalName, forms.storedDateText(draft.date), forms.storedTimeText(draft.time));
    if (m_context.messageBox(question, MessageStyle::RestoreDiscard) != MessageAnswer::Yes) {
        m_context.store.removeDraft(draft.id);
        return false;
    }
    const std::optional<JournalRow> journal = m_journals.choose(draft.journalId);
    if (!journal)
        return false;
    m_parkedDraft = draft;
    if (journal->hasPassword())
        m_context.messageBox(QStringLiteral("Type the password of \"%1\" and click Open Journal: "
                                            "the draft opens with the journal.")
                                 .arg(journalName));
    else
        listJournalEntries();
    return true;
}

void EntryCommands::parkOpenDialog()
{
    if (!m_openDialog)
        return;
    const qint64 draftId = m_openDialog->closeKeepingDraft();
    m_openDialog.clear();
    if (draftId == 0)
        return;
    for (const DraftRow& draft : m_context.store.drafts())
        if (draft.id == draftId)
            m_parkedDraft = draft;
}

void EntryCommands::resumeParkedDraft(qint64 journalId)
{
    if (!m_parkedDraft || m_parkedDraft->journalId != journalId)
        return;
    const DraftRow draft = *m_parkedDraft;
    m_parkedDraft.reset();
    // Once the command that opened the journal is done.
    QTimer::singleShot(0, this, [this, draft] { openDraft(draft); });
}

void EntryCommands::openDraft(const DraftRow& draft)
{
    ProcedureGuard g = m_context.guard(QStringLiteral("Form1.openDraft"));
    std::optional<QString> text;
    g.step(100, [&] { text = m_context.store.draftText(draft.id); });
    if (!text) {
        m_context.messageBox(QStringLiteral("The draft cannot be read: it was changed or "
                                            "damaged outside Quillvane. It was left as it is."));
        return;
    }
    // A draft of a change goes on as that change while its entry is there.
    const bool update =
        draft.entryId != 0 && m_context.store.entryText(draft.journalId, draft.entryId);
    auto dialog = std::make_unique<EntryDialog>(
        m_context, update ? EntryDialog::Mode::Update : EntryDialog::Mode::Add);
    connect(dialog.get(), &EntryDialog::saved, this, &EntryCommands::listJournalEntries);
    dialog->setDate(TextForms::fromIsoDate(draft.date));
    dialog->setTime(TextForms::fromIsoTime(draft.time));
    if (update) {
        dialog->lockDate();
        dialog->setEditedEntry(draft.entryId, TextForms::system().storedTimeText(draft.time));
    }
    dialog->setJournal(draft.journalId);
    dialog->setText(*text);
    dialog->setDraft(draft.id);
    prepareDialog(*dialog);
    g.step(102, [&] { dialog->exec(); });
}
