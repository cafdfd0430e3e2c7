#include "core/import/journalimport.h"

#include "core/store/backups.h"
#include "core/store/journalstore.h"

#include <QHash>

namespace {

constexpr qsizetype kProgressEvery = 500;

// What identifies an entry for the duplicate check.
QString entryKey(const QString& date, const QString& time, const QString& text)
{
    return date + u'\x1f' + time + u'\x1f' + text;
}

QHash<QString, qsizetype> entriesHeld(JournalStore& store, qint64 journalId)
{
    QHash<QString, qsizetype> held;
    store.forEachEntry(journalId, [&](const EntryRow& row) {
        ++held[entryKey(row.date, row.time, row.entry)];
        return true;
    });
    return held;
}

// The journal named so, made when there is none.
qint64 journalFor(JournalStore& store, const QString& name, ImportOutcome::Journal& outcome,
                  const KeyHolder& holdKey)
{
    const std::optional<JournalRow> journal = store.journalNamed(name);
    if (!journal) {
        outcome.created = true;
        return store.insertJournal(name, QStringLiteral(""));
    }
    if (journal->hasKeys() && !store.holdsKeyOf(journal->id) && holdKey)
        holdKey(store, *journal);
    if (journal->hasKeys() && !store.holdsKeyOf(journal->id))
        throw ImportError(name + u" has a password: open it with its password first.");
    return journal->id;
}

QString targetName(const ImportedJournal& journal, const QString& intoJournal,
                   const QString& fallbackName)
{
    if (!intoJournal.isEmpty())
        return intoJournal;
    return journal.name.isEmpty() ? fallbackName : journal.name;
}

class Progress {
public:
    Progress(const ImportProgress& report, qsizetype total)
        : m_report(report)
        , m_total(total)
    {
    }
    void step()
    {
        ++m_done;
        if (m_report && (m_done % kProgressEvery == 0 || m_done == m_total)
            && !m_report(m_done, m_total))
            throw ImportCancelled(QStringLiteral("The import was cancelled; nothing was written."));
    }

private:
    const ImportProgress& m_report;
    qsizetype m_total;
    qsizetype m_done = 0;
};

} // namespace

qsizetype ImportOutcome::added() const
{
    qsizetype sum = 0;
    for (const Journal& journal : journals)
        sum += journal.added;
    return sum;
}

qsizetype ImportOutcome::alreadyThere() const
{
    qsizetype sum = 0;
    for (const Journal& journal : journals)
        sum += journal.alreadyThere;
    return sum;
}

QStringList targetJournals(const ImportSource& source, const QString& intoJournal,
                           const QString& fallbackName)
{
    QStringList names;
    for (const ImportedJournal& journal : source.journals) {
        const QString name = targetName(journal, intoJournal, fallbackName);
        if (!names.contains(name))
            names << name;
    }
    return names;
}

ImportOutcome importEntries(JournalStore& store, const ImportSource& source,
                            const QString& intoJournal, const QString& fallbackName,
                            const ImportProgress& progress, const KeyHolder& holdKey)
{
    ImportOutcome outcome;
    outcome.backupCopy = Backups(store.path()).copyOf(store);
    Progress steps(progress, source.entryCount());
    JournalStore::Transaction transaction(store);
    QHash<QString, std::size_t> outcomeOf;
    QHash<qint64, QHash<QString, qsizetype>> heldOf;
    for (const ImportedJournal& journal : source.journals) {
        const QString name = targetName(journal, intoJournal, fallbackName);
        if (!outcomeOf.contains(name)) {
            outcomeOf.insert(name, outcome.journals.size());
            outcome.journals.push_back({name});
        }
        ImportOutcome::Journal& written = outcome.journals[outcomeOf.value(name)];
        const qint64 journalId = journalFor(store, name, written, holdKey);
        if (!heldOf.contains(journalId))
            heldOf.insert(journalId,
                          written.created ? QHash<QString, qsizetype>()
                                          : entriesHeld(store, journalId));
        QHash<QString, qsizetype>& held = heldOf[journalId];
        auto entry = journal.entries.cbegin();
        // The next entry the journal does not hold yet.
        written.added += store.insertEntries(journalId, [&](EntryRow& row) {
            for (; entry != journal.entries.cend(); ++entry) {
                steps.step();
                const auto same = held.find(entryKey(entry->date, entry->time, entry->text));
                if (same == held.end() || *same == 0) {
                    row.date = entry->date;
                    row.time = entry->time;
                    row.entry = entry->text;
                    ++entry;
                    return true;
                }
                --*same;
                ++written.alreadyThere;
            }
            return false;
        });
    }
    transaction.commit();
    return outcome;
}
