/*
 * Imports a source's entries into a JournalStore inside one transaction, after a backup copy of
 * the store. The entries flow through EntryWriter, a SourceSink, which finds or makes each target
 * journal, skips entries that journal already holds and inserts the rest in batches. Duplicates
 * are found by a digest of date, time and text, counted per key and built once per journal from
 * its stored entries. Progress counts every entry handed on, reports to the caller and can cancel.
 * A count at the end that differs from the total announced aborts the import before the commit.
 */
#include "core/import/journalimport.h"

#include "core/store/backups.h"
#include "core/store/journalstore.h"

#include <QHash>

#include <sodium.h>

namespace {

// The caller's progress callback is asked every 500 entries and at the last one.
constexpr qsizetype kProgressEvery = 500;
// New entries go into the file a batch at a time as the source is read.
constexpr std::size_t kBatch = 1000;
// Digests are 16 bytes long.
constexpr std::size_t kKeyBytes = 16;

// What identifies an entry for the duplicate check: a digest of its date, time
// and text, so that a journal's entries are not held in memory twice over.
QByteArray entryKey(const QString& date, const QString& time, const QString& text)
{
    // A separator after each part keeps parts that run into each other apart: date "ab" with time
    // "c" would otherwise hash like date "a" with time "bc".
    static constexpr char16_t kSeparator = u'\x1f';
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, kKeyBytes);
    for (const QString* part : {&date, &time, &text}) {
        // The UTF-16 code units are hashed as stored, two bytes each, with no converted copy made.
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(part->utf16()),
                                  static_cast<unsigned long long>(part->size()) * 2);
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(&kSeparator),
                                  sizeof kSeparator);
    }
    QByteArray key(kKeyBytes, Qt::Uninitialized);
    crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(key.data()), kKeyBytes);
    return key;
}

using HeldEntries = QHash<QByteArray, qsizetype>;

HeldEntries entriesHeld(JournalStore& store, qint64 journalId)
{
    HeldEntries held;
    store.forEachEntry(journalId, [&](const EntryRow& row) {
        // Each key counts how often the journal holds that entry, so two stored copies let two
        // identical imported entries be skipped.
        ++held[entryKey(row.date, row.time, row.entry)];
        return true;
    });
    return held;
}

// How the journals are found or made.
struct Targets {
    QString intoJournal;
    QString fallbackName;
    // Held by reference, so the keys must outlive the Targets.
    const NewJournalKeys& newKeys;
};

// The journal named so, made when there is none.
qint64 journalFor(JournalStore& store, const QString& name, ImportOutcome::Journal& outcome,
                  const KeyHolder& holdKey, const NewJournalKeys& newKeys)
{
    const std::optional<JournalRow> journal = store.journalNamed(name);
    if (!journal) {
        // Marking it created lets EntryWriter skip reading entries held by a journal that has
        // none.
        outcome.created = true;
        const auto keys = newKeys.find(name);
        // A name without keys in newKeys gets an empty check; one with keys is made with
        // kCheckedByKeys and those keys.
        if (keys == newKeys.end())
            return store.insertJournal(name, QStringLiteral(""));
        return store.insertJournal(name, QString::fromUtf16(kCheckedByKeys), keys->second);
    }
    // A journal with keys whose key the store does not hold is offered to holdKey; if the key is
    // still not held afterwards, the import stops.
    if (journal->hasKeys() && !store.holdsKeyOf(journal->id) && holdKey)
        holdKey(store, *journal);
    if (journal->hasKeys() && !store.holdsKeyOf(journal->id))
        throw ImportError(name + u" has a password: open it with its password first.");
    return journal->id;
}

QString targetName(const QString& sourceJournal, const QString& intoJournal,
                   const QString& fallbackName)
{
    if (!intoJournal.isEmpty())
        return intoJournal;
    // Example: with no intoJournal, a source journal "Work" goes into "Work" and an unnamed one
    // into fallbackName; a given intoJournal takes every source journal.
    return sourceJournal.isEmpty() ? fallbackName : sourceJournal;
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
        // Entries are counted whether written or skipped. A callback returning false throws
        // ImportCancelled, so the transaction is never committed.
        if (m_report && (m_done % kProgressEvery == 0 || m_done == m_total)
            && !m_report(m_done, m_total))
            throw ImportCancelled(QStringLiteral("The import was cancelled; nothing was written."));
    }
    qsizetype done() const { return m_done; }

private:
    // Held by reference; the callback must outlive the Progress.
    const ImportProgress& m_report;
    qsizetype m_total;
    qsizetype m_done = 0;
};

// Writes the entries it is handed into their journals, a batch at a time,
// each that its journal holds already left out.
class EntryWriter : public SourceSink {
public:
    EntryWriter(JournalStore& store, const Targets& targets, Progress& steps,
                const KeyHolder& holdKey, ImportOutcome& outcome)
        : m_store(store)
        , m_targets(targets)
        , m_steps(steps)
        , m_holdKey(holdKey)
        , m_outcome(outcome)
    {
    }

    void beginJournal(const QString& name) override
    {
        // Entries batched so far belong to the previous journal, so they are written before the
        // target changes.
        flush();
        const QString target = targetName(name, m_targets.intoJournal, m_targets.fallbackName);
        // Source journals that map to one target share a single outcome record, found by its index
        // in m_outcomeOf.
        if (!m_outcomeOf.contains(target)) {
            m_outcomeOf.insert(target, m_outcome.journals.size());
            m_outcome.journals.push_back({target});
        }
        m_written = m_outcomeOf.value(target);
        ImportOutcome::Journal& written = m_outcome.journals[m_written];
        m_journalId = journalFor(m_store, target, written, m_holdKey, m_targets.newKeys);
        // Stored entries are read once per journal; a journal made by this import holds none.
        if (!m_heldOf.contains(m_journalId))
            m_heldOf.insert(m_journalId,
                            written.created ? HeldEntries() : entriesHeld(m_store, m_journalId));
    }

    void entry(ImportedEntry&& entry) override
    {
        m_steps.step();
        HeldEntries& held = m_heldOf[m_journalId];
        const auto same = held.find(entryKey(entry.date, entry.time, entry.text));
        // A match is spent once used: one stored copy skips only one imported entry, and entries
        // added by this import are not counted as held.
        if (same != held.end() && *same > 0) {
            --*same;
            ++m_outcome.journals[m_written].alreadyThere;
            return;
        }
        m_batch.push_back(std::move(entry));
        // Entries wait until 1000 are gathered, so at most one batch is held at a time.
        if (m_batch.size() == kBatch)
            flush();
    }

    void unreadable(const QString&) override { }
    void leftOut(const QString&) override { }

    void flush()
    {
        if (m_batch.empty())
            return;
        auto next = m_batch.begin();
        // insertEntries pulls rows from the callback until it returns false; the texts are moved
        // out, as the batch is cleared afterwards.
        m_outcome.journals[m_written].added +=
            m_store.insertEntries(m_journalId, [&](EntryRow& row) {
                if (next == m_batch.end())
                    return false;
                row.date = next->date;
                row.time = next->time;
                row.entry = std::move(next->text);
                ++next;
                return true;
            });
        m_batch.clear();
    }

private:
    JournalStore& m_store;
    const Targets& m_targets;
    Progress& m_steps;
    const KeyHolder& m_holdKey;
    ImportOutcome& m_outcome;
    // Target name to its index in m_outcome.journals.
    QHash<QString, std::size_t> m_outcomeOf;
    QHash<qint64, HeldEntries> m_heldOf;
    // Index into m_outcome.journals of the current target.
    std::size_t m_written = 0;
    qint64 m_journalId = 0;
    std::vector<ImportedEntry> m_batch;
};

// One transaction after a backup copy; `read` hands the entries on.
ImportOutcome importRead(JournalStore& store, qsizetype total,
                         const std::function<void(SourceSink&)>& read, const Targets& targets,
                         const ImportProgress& progress, const KeyHolder& holdKey)
{
    ImportOutcome outcome;
    // The backup copy is taken before the transaction begins.
    outcome.backupCopy = Backups(store.path()).copyOf(store);
    Progress steps(progress, total);
    JournalStore::Transaction transaction(store);
    EntryWriter writer(store, targets, steps, holdKey, outcome);
    read(writer);
    // The last partial batch is written before the count is checked.
    writer.flush();
    // A source read again for writing must yield as many entries as its summary counted; any
    // difference throws before the commit.
    if (steps.done() != total)
        throw ImportError(
            QStringLiteral("The source changed while it was imported; nothing was imported."));
    transaction.commit();
    return outcome;
}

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

QStringList targetJournals(const QStringList& sourceJournals, const QString& intoJournal,
                           const QString& fallbackName)
{
    QStringList names;
    for (const QString& journal : sourceJournals) {
        const QString name = targetName(journal, intoJournal, fallbackName);
        if (!names.contains(name))
            names << name;
    }
    return names;
}

ImportOutcome importEntries(JournalStore& store, const SourceReader& source,
                            const QString& intoJournal, const QString& fallbackName,
                            const ImportProgress& progress, const KeyHolder& holdKey,
                            const NewJournalKeys& newKeys)
{
    return importRead(
        store, source.summary().entryCount, [&](SourceSink& sink) { source.readAgain(sink); },
        {intoJournal, fallbackName, newKeys}, progress, holdKey);
}

ImportOutcome importEntries(JournalStore& store, const ImportSource& source,
                            const QString& intoJournal, const QString& fallbackName,
                            const ImportProgress& progress, const KeyHolder& holdKey)
{
    return importRead(
        store, source.entryCount(), [&](SourceSink& sink) { handOn(source, sink); },
        {intoJournal, fallbackName, {}}, progress, holdKey);
}
