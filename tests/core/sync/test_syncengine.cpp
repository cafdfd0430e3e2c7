// Computers that sync through one shared folder, or through a WebDAV server
// on 127.0.0.1 (SyncTargetFactory): each profile changes its own journal file
// as the window does, and syncs when the test says so. After every script,
// every profile holds the same content, and every text written apart survives
// as an entry or a conflict copy.
#include "core/store/backups.h"
#include "core/sync/syncvault.h"
#include "syncprofiles.h"
#include "synctargetfactory.h"

#include <QRandomGenerator>

#include <sqlite3.h>
#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// The day almost every entry is written on. Its text is among the strings the first test searches
// the target's bytes for, so it must never show there in the clear.
const QString kDay = u"2026-03-01"_s;

// How many entries of the journal "Secret" in a file the keys of an older
// copy of it open, with the password that copy knew.
int openedWithOlderKeys(const QString& olderCopy, const QString& password, const QString& path)
{
    // Only the older copy's key columns are read from it; the current file is opened separately
    // below.
    SQLite::Database older(QFile::encodeName(olderCopy).constData());
    SQLite::Statement keys(older,
                           "SELECT key_wrap, public_key, secret_key_wrap FROM Journals "
                           "WHERE name = 'Secret'");
    // -1 when the older copy has no journal named Secret or its wrapped key does not open with the
    // password; 0 when its keys open nothing in the current file, which is what a password change
    // must bring about.
    if (!keys.executeStep())
        return -1;
    // Copies a column's bytes with their stated length, so binary blobs holding zero bytes are
    // kept whole.
    const auto blob = [](const SQLite::Column& column) {
        return QByteArray(static_cast<const char*>(column.getBlob()), column.getBytes());
    };
    const QByteArray publicKey = blob(keys.getColumn(1));
    // The data key unwrapped with the password the older copy knew; an empty optional means that
    // password does not open it.
    std::optional<JournalCrypto::SecretBytes> dataKey =
        JournalCrypto::unwrapWithPassword(blob(keys.getColumn(0)), password);
    if (!dataKey)
        return -1;
    // The journal's secret key, unwrapped with that data key and checked against the public key,
    // for entries stored in sealed form.
    const JournalCrypto::SecretKeyCheck secret =
        JournalCrypto::unwrapSecretKey(*dataKey, blob(keys.getColumn(2)), publicKey);
    SQLite::Database file(QFile::encodeName(path).constData());
    // Every entry of Secret in the current file, with its journal row id and the journal's sync
    // id, which together make the binding the decrypt calls are given.
    SQLite::Statement rows(file,
                           "SELECT e.journal_id, s.sync_id, e.entry_date, e.entry_time, "
                           "e.entry FROM Entries e JOIN Journals j USING (journal_id) "
                           "JOIN SyncJournals s USING (journal_id) WHERE j.name = 'Secret'");
    int opened = 0;
    while (rows.executeStep()) {
        const JournalCrypto::JournalBinding binding(rows.getColumn(0).getInt64(),
                                                    blob(rows.getColumn(1)));
        const QString date = QString::fromUtf8(rows.getColumn(2).getText());
        const QString time = QString::fromUtf8(rows.getColumn(3).getText());
        const QByteArray stored = blob(rows.getColumn(4));
        try {
            // The stored bytes tell which form they are in: data-key entries are decrypted with
            // the data key, all others opened as sealed with the secret and public key. Date and
            // time go along with the binding.
            const bool opens =
                JournalCrypto::entryFormOf(stored) == JournalCrypto::EntryForm::DataKey
                ? JournalCrypto::decryptEntry(*dataKey, binding, date, time, stored).has_value()
                : JournalCrypto::openSealedEntry(secret.secretKey, publicKey, binding, date, time,
                                                 stored)
                      .has_value();
            // An entry that throws CryptoError counts as not opened instead of ending the count.
            opened += opens ? 1 : 0;
        } catch (const JournalCrypto::CryptoError&) {
        }
    }
    return opened;
}

// One scenario's world: a temporary directory holding the shared place and a profile folder per
// computer, the target opened on that place, and the vault key every sync passes. Members are
// initialized in declaration order, which the constructor needs: dir before place, place before
// shared, location and target.
struct Computers {
    QTemporaryDir dir;
    SyncTargetFactory::Place place;
    // An absolute folder that the slots read and change with plain file calls, behind the target's
    // back.
    QString shared; // the folder behind the target, on disk
    // The string that setUp and join store in each file to find the target again.
    QString location; // the target as each journal file keeps it
    // Owned here; the wrapping targets in the slots hold only references to it, so they must not
    // outlive this struct.
    std::unique_ptr<SyncTarget> target;
    std::vector<std::unique_ptr<SyncProfile>> profiles;
    // Starts as KeyBytes bytes and is replaced by the key setUp returns.
    JournalCrypto::SecretBytes key{SyncVault::KeyBytes};

    // Sets each computer's engine knobs before it syncs.
    std::function<void(SyncEngine&, int)> tune;

    // Makes every profile first, then creates the vault through computer 0 and joins the others
    // with the key that came back; a join needs that key, so setUp has to come first.
    Computers(SyncTargetFactory& targets, int count)
        : place(targets.newPlace(dir.filePath(u"shared"_s)))
        , shared(place.disk)
        , location(place.location)
        , target(targets.open(place))
    {
        for (int i = 0; i < count; ++i)
            addComputer();
        key = SyncEngine::setUp(profiles[0]->path(), location);
        for (int i = 1; i < count; ++i)
            SyncEngine::join(profiles[std::size_t(i)]->path(), location, key);
    }
    // Folders are named p0, p1, ... after the current count, so a computer added later takes the
    // next free name. It joins nothing: callers join it or copy a file into it.
    SyncProfile& addComputer()
    {
        profiles.push_back(
            std::make_unique<SyncProfile>(dir.filePath(u"p"_s + QString::number(profiles.size()))));
        return *profiles.back();
    }
    // Unchecked index; i must be below the number of profiles.
    SyncProfile& operator[](int i) { return *profiles[std::size_t(i)]; }

    // Syncs computer i against the shared target with the vault key. The callback hands each
    // engine to tune before it runs; while tune is empty it does nothing.
    SyncEngine::Outcome sync(int i)
    {
        return profiles[std::size_t(i)]->sync(*target, key, [this, i](SyncEngine& engine) {
            if (tune)
                tune(engine, i);
        });
    }
    // A journal "Secret" of password "old" with one entry, on every computer.
    void shareSecretJournal(const QString& text)
    {
        (*this)[0].addJournal(u"Secret"_s, u"old"_s);
        QVERIFY((*this)[0].unlock(u"Secret"_s, u"old"_s));
        (*this)[0].add(u"Secret"_s, kDay, u"08:00:00"_s, text);
        // Both rounds of syncAll run, so every computer holds the journal and its entry before a
        // scenario makes them differ.
        syncAll();
    }
    // Computer 0 sends the journal "Diary" with the entry "one" in its first
    // pack, and the entry "two" in its second.
    void sendTwoPacks()
    {
        (*this)[0].addJournal(u"Diary"_s);
        (*this)[0].add(u"Diary"_s, kDay, u"10:00:00"_s, u"one"_s);
        // Two separate syncs, so pack 1 carries the journal and "one", and pack 2 carries "two"
        // alone, as packsThatAreShortDamagedMissingOrLeftovers relies on.
        sync(0);
        (*this)[0].add(u"Diary"_s, kDay, u"11:00:00"_s, u"two"_s);
        sync(0);
    }
    // The folder of a computer's packs, and the numbers of those in it.
    QString packFolder(int i)
    {
        // Dereferences settingsOf unchecked: only for a computer that has set up or joined the
        // vault.
        const SyncEngine::Settings settings = *SyncEngine::settingsOf((*this)[i].path());
        // Absolute path shared/<top folder>/<vault hex>/<device hex>: each computer's packs sit in
        // a folder of their own under the vault's.
        return shared + u"/quillvane/"_s + settings.vault.hex() + u'/' + settings.device.hex();
    }
    std::vector<quint64> packsOf(int i)
    {
        std::vector<quint64> sequences;
        // The target wants paths relative to its root, so the shared prefix and its slash are cut
        // off; names that are no pack, such as conflict copies, give no sequence and are skipped.
        for (const SyncTarget::File& file : target->list(packFolder(i).sliced(shared.size() + 1)))
            if (const std::optional<quint64> sequence = SyncTarget::packSequenceOf(file.name))
                sequences.push_back(*sequence);
        // Sorted, so front() is the oldest pack still there and back() the newest.
        std::sort(sequences.begin(), sequences.end());
        return sequences;
    }
    PackKind kindOf(int i, quint64 sequence)
    {
        // Reads the pack's bytes straight from disk and inspects its kind without the vault key.
        return ChangePack::inspect(
                   readBytes(packFolder(i) + u'/' + QString::number(sequence) + u".qvp"_s))
            .kind;
    }
    // Everyone sends, then everyone receives.
    void syncAll()
    {
        // Two rounds are needed because in the first a computer may send after an earlier one
        // already synced: with two computers, round one sends 0's changes, then lets 1 send and
        // receive them; round two lets 0 receive 1's. Any problem in any sync fails the slot with
        // its text.
        for (int round = 0; round < 2; ++round)
            for (std::size_t i = 0; i < profiles.size(); ++i) {
                const SyncEngine::Outcome outcome = sync(int(i));
                QVERIFY2(outcome.problems.isEmpty(), qPrintable(outcome.problems.join(u'\n')));
            }
    }
    // Compares every computer's content with computer 0's under the same passwords; on a mismatch
    // both lists are printed, one line each.
    void checkSame(const std::map<QString, QString>& passwords = {})
    {
        const QStringList first = profiles[0]->content(passwords);
        for (std::size_t i = 1; i < profiles.size(); ++i) {
            const QStringList other = profiles[i]->content(passwords);
            QVERIFY2(other == first,
                     qPrintable(u"computer 0:\n  "_s + first.join(u"\n  "_s) + u"\ncomputer "_s
                                + QString::number(i) + u":\n  "_s + other.join(u"\n  "_s)));
        }
    }
};

// A target whose first read of one pack gives only its beginning, as while
// the pack is still arriving.
class TargetStillReceiving : public SyncTarget {
public:
    // Passes every call to the wrapped target; only reads are changed.
    TargetStillReceiving(SyncTarget& target, QString packName)
        : m_target(target)
        , m_packName(std::move(packName))
    {
    }
    std::vector<File> list(const QString& folder) override { return m_target.list(folder); }
    QByteArray read(const QString& path) override
    {
        const QByteArray bytes = m_target.read(path);
        // Only the first read of a path ending in /name is cut: later reads of it and every other
        // path come through whole.
        if (m_arrived || !path.endsWith(u'/' + m_packName))
            return bytes;
        m_arrived = true;
        // first(100) needs the pack to be at least 100 bytes long.
        return bytes.first(100);
    }
    void writeNew(const QString& path, const QByteArray& bytes) override
    {
        m_target.writeNew(path, bytes);
    }
    void remove(const QString& path) override { m_target.remove(path); }

private:
    SyncTarget& m_target;
    QString m_packName;
    bool m_arrived = false;
};

// A target that takes no new file, as a full disk: its own words for that.
class FullTarget : public SyncTarget {
public:
    explicit FullTarget(SyncTarget& target)
        : m_target(target)
    {
    }
    std::vector<File> list(const QString& folder) override { return m_target.list(folder); }
    QByteArray read(const QString& path) override { return m_target.read(path); }
    void writeNew(const QString& path, const QByteArray&) override
    {
        // Throws before the wrapped target is touched, so nothing is stored, while listing,
        // reading and removing still reach it.
        throw TargetError(u"Cannot write %1: No space left on device"_s.arg(path));
    }
    void remove(const QString& path) override { m_target.remove(path); }

private:
    SyncTarget& m_target;
};

// A server that lies: it answers that it stored a new file and keeps
// nothing, or lists a file it cannot give (a 404 to the read).
class LyingTarget : public SyncTarget {
public:
    // Plays one lie per instance: with no unreadable path, writes are faked; with one, that path's
    // reads fail and writes go through.
    LyingTarget(SyncTarget& target, QString unreadable = {})
        : m_target(target)
        , m_unreadable(std::move(unreadable))
    {
    }
    std::vector<File> list(const QString& folder) override { return m_target.list(folder); }
    QByteArray read(const QString& path) override
    {
        // A suffix match, so a path relative to the target root names the one pack to refuse.
        if (!m_unreadable.isEmpty() && path.endsWith(m_unreadable))
            throw TargetError(u"Cannot read %1: 404 Not Found"_s.arg(path));
        return m_target.read(path);
    }
    void writeNew(const QString& path, const QByteArray& bytes) override
    {
        // Returns as if stored; the listing afterwards does not show the file.
        if (m_unreadable.isEmpty())
            return; // "201 Created", and nothing stored
        m_target.writeNew(path, bytes);
    }
    void remove(const QString& path) override { m_target.remove(path); }

private:
    SyncTarget& m_target;
    QString m_unreadable;
};

} // namespace

// Each slot builds its own Computers on a fresh place from the shared factory, so no scenario sees
// another's packs or files.
class TestSyncEngine : public QObject {
    Q_OBJECT

private:
    // One factory for every slot, started once in initTestCase.
    std::unique_ptr<SyncTargetFactory> m_targets;

private slots:
    void initTestCase()
    {
        // Points XDG_CONFIG_HOME under the temporary folder, so configuration written through Qt's
        // standard locations during the run stays out of the user's own.
        qputenv("XDG_CONFIG_HOME", QDir::tempPath().toUtf8() + "/qv-sync-config");
        m_targets = std::make_unique<SyncTargetFactory>();
        // A failed start ends the run with the factory's own error text.
        QVERIFY2(m_targets->start(), qPrintable(m_targets->lastError()));
    }

    // Releases the factory after the last slot.
    void cleanupTestCase() { m_targets.reset(); }

    // One computer writes a plain and a password journal; the other receives them, and no name,
    // text, day or time may appear in the target's bytes.
    void entriesReachEveryComputerAndTheTargetLearnsNothing()
    {
        Computers computers(*m_targets, 2);
        computers[0].addJournal(u"Lighthouse log"_s);
        computers[0].add(u"Lighthouse log"_s, kDay, u"08:00:00"_s,
                         u"Fog over the bay, \u00e9t\u00e9"_s);
        computers[0].add(u"Lighthouse log"_s, u"2026-03-02"_s, u"21:15:00"_s, u"Lamp trimmed"_s);
        computers[0].addJournal(u"Secret garden"_s, u"pw"_s);
        QVERIFY(computers[0].unlock(u"Secret garden"_s, u"pw"_s));
        computers[0].add(u"Secret garden"_s, kDay, u"09:00:00"_s, u"Roses by the wall"_s);
        // Computer 0 sends before computer 1 syncs at all, so computer 1's first sync only
        // receives.
        const SyncEngine::Outcome sent = computers.sync(0);
        QVERIFY(sent.problems.isEmpty());
        // Five changes: two journals and three entries, the password journal's entry among them.
        QCOMPARE(sent.sent, 5);
        const SyncEngine::Outcome received = computers.sync(1);
        QVERIFY2(received.problems.isEmpty(), qPrintable(received.problems.join(u'\n')));
        // The same five arrive on computer 1.
        QCOMPARE(received.applied, 5);
        const std::map<QString, QString> passwords{{u"Secret garden"_s, u"pw"_s}};
        QCOMPARE(
            computers[1].content(passwords),
            (QStringList{u"Lighthouse log"_s,
                         u"Lighthouse log|2026-03-01|08:00:00|Fog over the bay, \u00e9t\u00e9"_s,
                         u"Lighthouse log|2026-03-02|21:15:00|Lamp trimmed"_s, u"Secret garden"_s,
                         u"Secret garden|2026-03-01|09:00:00|Roses by the wall"_s}));
        // Nothing of any journal, with a password or without, in the target.
        const QByteArray target = bytesUnder(computers.shared);
        // Each string is searched for both as UTF-8 and as raw UTF-16 bytes, so neither encoding
        // may appear in any file under the shared folder.
        for (const QString& secret :
             {u"Lighthouse"_s, u"Fog over"_s, u"Lamp trimmed"_s, u"Secret garden"_s, u"Roses"_s,
              u"2026-03-01"_s, u"08:00:00"_s})
            for (const QByteArray& form :
                 {secret.toUtf8(),
                  QByteArray(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2)})
                QVERIFY2(!target.contains(form), qPrintable(secret));
        // A second sync has nothing to send or apply.
        QCOMPARE(computers.sync(1).applied, 0);
        // Computer 0 sent everything already, so the second pass finds nothing new of its own.
        QCOMPARE(computers.sync(0).sent, 0);
    }

    // Texts are bound in place as they are applied; one holding a NUL is not
    // cut at it.
    void aTextHoldingANulArrivesWhole()
    {
        Computers computers(*m_targets, 2);
        computers[0].addJournal(u"Lighthouse log"_s);
        // The NUL sits mid-text; the compared line holds the whole string, so anything cut after
        // the NUL fails the check.
        const QString text = u"Lamp trimmed"_s + QChar(0) + u"then fog"_s;
        computers[0].add(u"Lighthouse log"_s, kDay, u"08:00:00"_s, text);
        QVERIFY(computers.sync(0).problems.isEmpty());
        QVERIFY(computers.sync(1).problems.isEmpty());
        QCOMPARE(
            computers[1].content(),
            (QStringList{u"Lighthouse log"_s, u"Lighthouse log|2026-03-01|08:00:00|"_s + text}));
    }

    // Entries new to a computer are written many at a time: with a password
    // and without, beside a deletion of an entry it never saw. The ids they
    // take were never given before, not even to an entry deleted since.
    void manyNewEntriesTakeIdsNeverGivenBefore()
    {
        Computers computers(*m_targets, 2);
        computers[1].addJournal(u"Scratch"_s);
        computers[1].add(u"Scratch"_s, u"2026-01-01"_s, u"07:00:00"_s, u"kept"_s);
        // Id of a row deleted before any sync; every id checked at the end lies above it.
        const qint64 deleted =
            computers[1].add(u"Scratch"_s, u"2026-01-02"_s, u"07:00:00"_s, u"deleted"_s);
        // Computer 1's own deletion, which computer 0 never sees as an entry.
        computers[1].store().deleteEntriesOfDate(computers[1].journal(u"Scratch"_s),
                                                 u"2026-01-02"_s);
        computers[0].addJournal(u"Diary"_s);
        // Computer 0's entry is deleted before its first sync.
        computers[0].add(u"Diary"_s, u"2026-02-01"_s, u"06:00:00"_s, u"gone before sent"_s);
        computers[0].store().deleteEntriesOfDate(computers[0].journal(u"Diary"_s), u"2026-02-01"_s);
        computers[0].addJournal(u"Secret"_s, u"pw"_s);
        QVERIFY(computers[0].unlock(u"Secret"_s, u"pw"_s));
        QStringList expected{u"Diary"_s, u"Scratch"_s, u"Scratch|2026-01-01|07:00:00|kept"_s,
                             u"Secret"_s};
        // 130 entries on consecutive days: i divisible by 3 goes to Secret, i = 0, 3, ..., 129, so
        // 44 entries there and 86 in Diary.
        for (int i = 0; i < 130; ++i) {
            const QString date = QDate(2026, 3, 1).addDays(i).toString(Qt::ISODate);
            const QString journal = i % 3 == 0 ? u"Secret"_s : u"Diary"_s;
            const QString text = u"entry "_s + QString::number(i);
            computers[0].add(journal, date, u"12:00:00"_s, text);
            expected << journal + u'|' + date + u"|12:00:00|"_s + text;
        }
        // content lists its lines sorted, so the expectation is sorted to match.
        expected.sort();
        computers.syncAll();
        const std::map<QString, QString> passwords{{u"Secret"_s, u"pw"_s}};
        QCOMPARE(computers[1].content(passwords), expected);
        computers.checkSame(passwords);
        // The profile's store is closed before the file is read through a second connection.
        computers[1].close();
        SQLite::Database file(QFile::encodeName(computers[1].path()).constData());
        SQLite::Statement ids(file,
                              "SELECT min(entry_id), max(entry_id), count(*) FROM Entries "
                              "WHERE entry_id > ?");
        // Only rows with ids above the deleted one. The 130 new entries must take deleted + 1
        // through deleted + 130: no id at or below the deleted one is reused, and none is skipped.
        ids.bind(1, static_cast<int64_t>(deleted));
        QVERIFY(ids.executeStep());
        QCOMPARE(ids.getColumn(0).getInt64(), deleted + 1);
        QCOMPARE(ids.getColumn(1).getInt64(), deleted + 130);
        QCOMPARE(ids.getColumn(2).getInt64(), 130);
    }

    void concurrentEditsKeepEveryText()
    {
        Computers computers(*m_targets, 2);
        computers[0].addJournal(u"Diary"_s);
        // The entry both computers will edit; the first syncAll gives it to both.
        computers[0].add(u"Diary"_s, kDay, u"10:00:00"_s, u"first"_s);
        computers.syncAll();
        computers[0].edit(u"Diary"_s, kDay, u"10:00:00"_s, u"desk one"_s);
        // "desk one" reaches the target; computer 1 has not seen it when it makes its own edit.
        computers.sync(0);
        computers[0].edit(u"Diary"_s, kDay, u"10:00:00"_s, u"desk two"_s);
        computers[1].edit(u"Diary"_s, kDay, u"10:00:00"_s, u"laptop"_s);
        const SyncEngine::Outcome laptop = computers.sync(1);
        // Computer 1 receives "desk one" over an entry it changed since, so exactly one conflict
        // copy is made.
        QCOMPARE(laptop.conflictCopies, 1);
        computers.syncAll();
        computers.checkSame();
        const QStringList texts = textsOf(computers[0].content());
        // Two texts: the entry and one conflict copy. "desk one" was replaced by "desk two" on its
        // own computer and is expected gone.
        QCOMPARE(texts.size(), 2);
        QVERIFY(texts.contains(u"desk two"_s));
        QVERIFY(texts.contains(u"laptop"_s));
        // Syncing on changes nothing and copies nothing again.
        computers.syncAll();
        // Still two after more rounds, so no copy is made twice.
        QCOMPARE(textsOf(computers[1].content()).size(), 2);
    }

    void anEditBeatsADeleteAndADayDeleteSparesAnAddedEntry()
    {
        Computers computers(*m_targets, 2);
        computers[0].addJournal(u"Diary"_s);
        computers[0].add(u"Diary"_s, kDay, u"10:00:00"_s, u"kept by the edit"_s);
        computers[0].add(u"Diary"_s, u"2026-03-05"_s, u"10:00:00"_s, u"day entry"_s);
        computers.syncAll();
        // Computer 0 deletes the first day while computer 1 edits that day's entry.
        computers[0].store().deleteEntriesOfDate(computers[0].journal(u"Diary"_s), kDay);
        computers[1].edit(u"Diary"_s, kDay, u"10:00:00"_s, u"edited elsewhere"_s);
        // Computer 0 deletes the second day while computer 1 adds a new entry on it.
        computers[0].store().deleteEntriesOfDate(computers[0].journal(u"Diary"_s), u"2026-03-05"_s);
        computers[1].add(u"Diary"_s, u"2026-03-05"_s, u"11:00:00"_s, u"added elsewhere"_s);
        computers.syncAll();
        computers.checkSame();
        // Only the second day's older entry goes: the edit outlives its day's deletion, and the
        // entry added meanwhile is spared.
        QCOMPARE(computers[0].content(),
                 (QStringList{u"Diary"_s, u"Diary|2026-03-01|10:00:00|edited elsewhere"_s,
                              u"Diary|2026-03-05|11:00:00|added elsewhere"_s}));
    }

    void renamesAndSameNames()
    {
        Computers computers(*m_targets, 2);
        computers[0].addJournal(u"Diary"_s);
        computers.syncAll();
        // Both computers rename the same journal before either syncs.
        computers[0].store().renameJournal(computers[0].journal(u"Diary"_s), u"Desk diary"_s);
        computers[1].store().renameJournal(computers[1].journal(u"Diary"_s), u"Laptop diary"_s);
        computers[0].addJournal(u"Notes"_s);
        computers[0].add(u"Notes"_s, kDay, u"09:00:00"_s, u"desk"_s);
        // Computer 1 makes its own journal named Notes, a different journal from computer 0's.
        computers[1].addJournal(u"Notes"_s);
        computers[1].add(u"Notes"_s, kDay, u"09:00:00"_s, u"laptop"_s);
        computers.syncAll();
        computers.checkSame();
        const QStringList content = computers[0].content();
        QCOMPARE(content.count(u"Notes"_s), 2); // two journals, never merged by name
        // Five lines: the renamed diary, two Notes journals and one entry in each.
        QCOMPARE(content.size(), 5);
        // Exactly one of the two renames wins, and checkSame shows it is the same one on both
        // computers.
        QVERIFY(content.contains(u"Desk diary"_s) != content.contains(u"Laptop diary"_s));
        // Journals of one name come in the same order everywhere, so that
        // "Notes (2)" is the same journal on both computers.
        const auto notesInOrder = [](SyncProfile& profile) {
            std::vector<qint64> journals;
            // Returning true lets forEachJournal go on; the ids gathered follow the store's own
            // order.
            profile.store().forEachJournal([&](const JournalRow& row) {
                if (row.name == u"Notes"_s)
                    journals.push_back(row.id);
                return true;
            });
            QStringList texts;
            for (const qint64 journal : journals)
                profile.store().forEachEntryOfDate(journal, kDay, [&](const EntryRow& row) {
                    texts << row.entry;
                    return true;
                });
            // Closes the store once read, leaving the profile free for its next use.
            profile.close();
            return texts;
        };
        const QStringList order = notesInOrder(computers[0]);
        QCOMPARE(order.size(), 2);
        // The same text order on both computers means both order the two Notes journals alike.
        QCOMPARE(notesInOrder(computers[1]), order);
    }

    // A password set or changed on one computer reaches the other's own
    // texts without being typed there: no text of the journal stays in the
    // clear in its file or its backup copies, and an older copy of its file
    // with the old password opens none of what it holds now.
    void keysArrivingLeaveNoTextInTheClear_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::newRow("password set") << false;
        QTest::newRow("password changed") << true;
    }
    void keysArrivingLeaveNoTextInTheClear()
    {
        QFETCH(bool, changed);
        Computers computers(*m_targets, 2);
        // The changed row starts from a journal that already has a password; the other starts from
        // a plain journal.
        if (changed) {
            computers.shareSecretJournal(u"shared before"_s);
        } else {
            computers[0].addJournal(u"Secret"_s);
            computers[0].add(u"Secret"_s, kDay, u"08:00:00"_s, u"shared before"_s);
            computers.syncAll();
        }
        // Closed before copying, so the older copy is a whole file holding the keys and password
        // known before the change.
        computers[1].close();
        const QString olderCopy = computers.dir.filePath(u"older-copy.mdb"_s);
        QVERIFY(QFile::copy(computers[1].path(), olderCopy));
        // A backup taken now may still hold the journal's texts; the bytes searched below include
        // the backup folder, so the arriving keys must leave nothing there in the clear either.
        QVERIFY(!Backups(computers[1].path()).copyOf(computers[1].store()).isEmpty());
        if (changed)
            QVERIFY(computers[1].unlock(u"Secret"_s, u"old"_s));
        computers[1].add(u"Secret"_s, kDay, u"09:00:00"_s, u"laptop offline"_s);
        // A draft written offline: it never shows in content, yet its text must not stay in the
        // clear in the file either.
        DraftRow draft;
        draft.journalId = computers[1].journal(u"Secret"_s);
        draft.date = kDay;
        draft.time = u"12:00:00"_s;
        draft.keptAt = u"2026-03-01T12:00:05"_s;
        computers[1].store().keepDraft(draft, u"a draft offline"_s);
        computers[1].close();
        if (changed) {
            QVERIFY(computers[0].unlock(u"Secret"_s, u"old"_s));
            // The password changed by rotating the keys, so the older copy's keys should open
            // nothing the file holds afterwards.
            computers[0].store().rotateKeys(computers[0].journal(u"Secret"_s), u"new"_s);
        } else {
            JournalRow journal = *computers[0].store().journalNamed(u"Secret"_s);
            // A password set on a journal that had none.
            computers[0].store().encryptJournal(journal, u"new"_s);
        }
        computers[0].close();
        computers.syncAll();

        // The profile's file and every backup file as one byte string, searched for each text.
        const QByteArray held =
            readBytes(computers[1].path()) + bytesUnder(Backups(computers[1].path()).folder());
        for (const QString& text : {u"shared before"_s, u"laptop offline"_s, u"a draft offline"_s})
            for (const QByteArray& form :
                 {text.toUtf8(),
                  QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2)})
                QVERIFY2(!held.contains(form), qPrintable(text));
        // Only a change has an older password to try; the older copy's keys must open none of the
        // current entries.
        if (changed)
            QCOMPARE(openedWithOlderKeys(olderCopy, u"old"_s, computers[1].path()), 0);

        const std::map<QString, QString> passwords{{u"Secret"_s, u"new"_s}};
        computers.checkSame(passwords);
        // The draft is no entry, so only two texts are expected.
        QCOMPARE(textsOf(computers[1].content(passwords)),
                 (QStringList{u"shared before"_s, u"laptop offline"_s}));
    }

    // A password removed on one computer while the other writes, sealed and
    // under the key: what it wrote opens everywhere, without a password.
    void aPasswordRemovedWhileAnotherComputerWritesLosesNothing()
    {
        Computers computers(*m_targets, 2);
        computers.shareSecretJournal(u"before the removal"_s);
        // Closed, so the journal is locked and the next add is stored sealed.
        computers[1].close();
        computers[1].add(u"Secret"_s, kDay, u"09:00:00"_s, u"sealed offline"_s);
        // Unlocked with the old password, so the following add is stored under the key.
        QVERIFY(computers[1].unlock(u"Secret"_s, u"old"_s));
        computers[1].add(u"Secret"_s, kDay, u"10:00:00"_s, u"under the key offline"_s);
        computers[1].close();
        QVERIFY(computers[0].unlock(u"Secret"_s, u"old"_s));
        // Computer 0 removes the password while computer 1 still holds both kinds of entries
        // unsent.
        computers[0].store().decryptJournal(computers[0].journal(u"Secret"_s));
        computers[0].close();
        computers.syncAll();
        computers.checkSame();
        // All three open without a password, once checkSame has shown both computers alike.
        QCOMPARE(computers[0].content(),
                 (QStringList{u"Secret"_s, u"Secret|2026-03-01|08:00:00|before the removal"_s,
                              u"Secret|2026-03-01|09:00:00|sealed offline"_s,
                              u"Secret|2026-03-01|10:00:00|under the key offline"_s}));
    }

    // A journal version without keys from a computer that could not show
    // them (its file changed by hand, or a member that never had the
    // password) takes no key away.
    void aPasswordTakenAwayWithoutItsKeysIsKept()
    {
        Computers computers(*m_targets, 2);
        computers.shareSecretJournal(u"kept sealed"_s);
        // Closed first, so the file can be changed by hand below.
        computers[0].close();
        {
            SQLite::Database file(QFile::encodeName(computers[0].path()).constData(),
                                  SQLite::OPEN_READWRITE);
            // The password and every key column cleared, as a hand edit of the file would leave
            // them.
            file.exec("UPDATE Journals SET password = '', key_wrap = NULL, public_key = NULL, "
                      "secret_key_wrap = NULL, recovery_wrap = NULL, key_history = NULL");
        }
        // Computer 0 sends that keyless version without a problem of its own.
        QVERIFY(computers.sync(0).problems.isEmpty());
        const SyncEngine::Outcome outcome = computers.sync(1);
        QVERIFY(outcome.problems.isEmpty());
        // Computer 1 keeps its password and says why as a notice, not a problem.
        QCOMPARE(outcome.notices,
                 QStringList{u"Another computer took the password of the journal \"Secret\" "
                             u"away without its keys: the password was kept here."_s});
        // The entry still opens on computer 1 with the old password.
        QCOMPARE(computers[1].content({{u"Secret"_s, u"old"_s}}),
                 (QStringList{u"Secret"_s, u"Secret|2026-03-01|08:00:00|kept sealed"_s}));
    }

    void aPasswordChangeWhileAnotherComputerWritesOffline()
    {
        Computers computers(*m_targets, 2);
        computers.shareSecretJournal(u"before the change"_s);
        // One changes the password; the other writes without it (sealed) and
        // with the old one.
        QVERIFY(computers[0].unlock(u"Secret"_s, u"old"_s));
        // rotateKeys runs with the journal unlocked; the add that follows is written after the
        // change.
        computers[0].store().rotateKeys(computers[0].journal(u"Secret"_s), u"new"_s);
        computers[0].add(u"Secret"_s, kDay, u"09:00:00"_s, u"after the change"_s);
        computers[1].close();
        computers[1].add(u"Secret"_s, kDay, u"10:00:00"_s, u"sealed offline"_s);
        QVERIFY(computers[1].unlock(u"Secret"_s, u"old"_s));
        computers[1].add(u"Secret"_s, kDay, u"11:00:00"_s, u"old key offline"_s);
        computers[1].close();
        computers.syncAll();
        const std::map<QString, QString> passwords{{u"Secret"_s, u"new"_s}};
        computers.checkSame(passwords);
        // In time order: 08:00 from before the change, then 09:00, 10:00 and 11:00.
        QCOMPARE(textsOf(computers[1].content(passwords)),
                 (QStringList{u"before the change"_s, u"after the change"_s, u"sealed offline"_s,
                              u"old key offline"_s}));
    }

    // Both computers change the password offline: one change wins on both,
    // and the other password hands its keys to the winning ones, so that
    // every text opens with the winning password.
    void twoOfflinePasswordChangesLoseNothing()
    {
        Computers computers(*m_targets, 2);
        computers.shareSecretJournal(u"before"_s);
        // One new password per computer, by index.
        const QString passwords[] = {u"desk"_s, u"laptop"_s};
        for (int i = 0; i < 2; ++i) {
            QVERIFY(computers[i].unlock(u"Secret"_s, u"old"_s));
            computers[i].store().rotateKeys(computers[i].journal(u"Secret"_s), passwords[i]);
            // Times 09:00:00 and 10:00:00, one per computer.
            computers[i].add(u"Secret"_s, kDay, QTime(9 + i, 0).toString(u"HH:mm:ss"_s),
                             u"after changing to "_s + passwords[i]);
            computers[i].close();
        }
        computers.syncAll();
        // The slot does not fix which change wins: if computer 0 opens with its own password, it
        // won.
        const int winner = computers[0].unlock(u"Secret"_s, passwords[0]) ? 0 : 1;
        // Computer 1 must open with that same winning password.
        QVERIFY(computers[1].unlock(u"Secret"_s, passwords[winner]));
        computers[0].close();
        computers[1].close();
        SyncProfile& loser = computers[1 - winner];
        const QString& losingPassword = passwords[1 - winner];
        // The losing password no longer opens the journal on its own computer.
        QVERIFY(!loser.unlock(u"Secret"_s, losingPassword));
        // Handing over with a password that was never the losing one gives false; with the losing
        // password it succeeds.
        QVERIFY(!loser.store().handOverOutrankedKeys(*loser.store().journalNamed(u"Secret"_s),
                                                     u"old"_s));
        QVERIFY(loser.store().handOverOutrankedKeys(*loser.store().journalNamed(u"Secret"_s),
                                                    losingPassword));
        loser.close();
        // Sends what the handover wrote; after this the winning password must open all three texts
        // everywhere.
        computers.syncAll();
        const std::map<QString, QString> current{{u"Secret"_s, passwords[winner]}};
        computers.checkSame(current);
        QCOMPARE(
            textsOf(computers[0].content(current)),
            (QStringList{u"before"_s, u"after changing to desk"_s, u"after changing to laptop"_s}));
    }

    void aDeletedJournalComesBackWithAConcurrentChange()
    {
        Computers computers(*m_targets, 2);
        computers[0].addJournal(u"Diary"_s);
        computers[0].add(u"Diary"_s, kDay, u"10:00:00"_s, u"one"_s);
        computers.syncAll();
        // Computer 0 deletes the journal while computer 1 edits its entry.
        computers[0].store().deleteJournal(computers[0].journal(u"Diary"_s));
        computers[1].edit(u"Diary"_s, kDay, u"10:00:00"_s, u"changed meanwhile"_s);
        // The deletion reaches the target before computer 1 syncs.
        computers.sync(0);
        // Computer 1 meets the deletion holding an unsent change: no problem, and the journal
        // comes back everywhere with the changed entry.
        const SyncEngine::Outcome back = computers.sync(1);
        QVERIFY2(back.problems.isEmpty(), qPrintable(back.problems.join(u'\n')));
        computers.syncAll();
        computers.checkSame();
        QCOMPARE(computers[0].content(),
                 (QStringList{u"Diary"_s, u"Diary|2026-03-01|10:00:00|changed meanwhile"_s}));
    }

    void manyRemovalsComeAfterACopy()
    {
        Computers computers(*m_targets, 2);
        computers[0].addJournal(u"Diary"_s);
        // 60 entries spread over all 28 days: day % 28 + 1 maps day 1 to the 2nd, day 27 to the
        // 28th, day 28 to the 1st and day 60 to the 5th; the times, day seconds after midnight,
        // are all distinct.
        for (int day = 1; day <= 60; ++day)
            computers[0].add(u"Diary"_s, u"2026-04-%1"_s.arg(day % 28 + 1, 2, 10, QChar(u'0')),
                             QTime(0, 0).addSecs(day).toString(u"HH:mm:ss"_s), u"entry"_s);
        computers.syncAll();
        // Deleting days 1 to 28 removes all 60 entries before the next sync, so one pack carries
        // every removal.
        for (int day = 1; day <= 28; ++day)
            computers[0].store().deleteEntriesOfDate(computers[0].journal(u"Diary"_s),
                                                     u"2026-04-%1"_s.arg(day, 2, 10, QChar(u'0')));
        computers.sync(0);
        // Backups sit in a backups folder beside the journal file.
        const QString backups = QFileInfo(computers[1].path()).absolutePath() + u"/backups"_s;
        const int before = QDir(backups).entryList(QDir::Files).size();
        const SyncEngine::Outcome removed = computers.sync(1);
        // Many removals arriving at once make a copy of the file first, and the notice says so.
        QVERIFY(removed.notices.join(u' ').contains(u"a copy of the journal file was made"_s));
        QCOMPARE(QDir(backups).entryList(QDir::Files).size(), before + 1);
        computers.checkSame();
        // A snapshot repeats those tombstones: nothing is removed again, no copy.
        computers.tune = [](SyncEngine& engine, int) { engine.setSnapshotBound(1); };
        // With the snapshot bound at 1, computer 0's next pack is expected to be a snapshot, as
        // checked below.
        computers[0].add(u"Diary"_s, kDay, u"23:00:00"_s, u"after the snapshot"_s);
        computers.sync(0);
        QCOMPARE(computers.kindOf(0, computers.packsOf(0).back()), PackKind::Snapshot);
        const SyncEngine::Outcome again = computers.sync(1);
        // The snapshot repeats deletions already applied: no notice and no further copy.
        QVERIFY2(again.notices.isEmpty(), qPrintable(again.notices.join(u'\n')));
        QCOMPARE(QDir(backups).entryList(QDir::Files).size(), before + 1);
        computers.checkSame();
    }

    void removalsOverManyPacksComeAfterOneCopy()
    {
        Computers computers(*m_targets, 2);
        computers[0].addJournal(u"Diary"_s);
        const auto day = [](int number) { return u"2026-05-%1"_s.arg(number, 2, 10, QChar(u'0')); };
        // 150 entries, ten per day on days 1 to 15 (i / 10 + 1 for i from 0 to 149); times are i
        // seconds after midnight.
        for (int i = 0; i < 150; ++i)
            computers[0].add(u"Diary"_s, day(i / 10 + 1),
                             QTime(0, 0).addSecs(i).toString(u"HH:mm:ss"_s), u"entry"_s);
        computers.syncAll();
        // Three packs of 40 removals each: none of them many alone.
        const qint64 diary = computers[0].journal(u"Diary"_s);
        for (int pack = 0; pack < 3; ++pack) {
            // Pack p deletes days 4p + 1 to 4p + 4: four days of ten entries each, 120 entries
            // over days 1 to 12 in all.
            for (int number = pack * 4 + 1; number <= pack * 4 + 4; ++number)
                computers[0].store().deleteEntriesOfDate(diary, day(number));
            // Each batch of deletions is sent before the next, so computer 1 finds three packs
            // waiting.
            computers.sync(0);
        }
        const QString backups = QFileInfo(computers[1].path()).absolutePath() + u"/backups"_s;
        // Names before the sync, to tell the new copy from older ones.
        const QStringList before = QDir(backups).entryList(QDir::Files);
        const SyncEngine::Outcome removed = computers.sync(1);
        QVERIFY(removed.notices.join(u' ').contains(u"a copy of the journal file was made"_s));
        QStringList after = QDir(backups).entryList(QDir::Files);
        QCOMPARE(after.size(), before.size() + 1);
        for (const QString& name : before)
            after.removeOne(name);
        // After removing the names seen before, the one left is the new copy.
        SQLite::Database copy(QFile::encodeName(backups + u'/' + after.front()).constData());
        // All 150 entries are in it, so it was made before any of the three packs' removals
        // applied.
        QCOMPARE(copy.execAndGet("SELECT count(*) FROM Entries").getInt(), 150);
        computers.checkSame();
        // 150 − 120 = 30 entries left.
        QCOMPARE(textsOf(computers[1].content()).size(), 30);
    }

    void theSameEditOnTwoComputersIsOneEntry()
    {
        Computers computers(*m_targets, 2);
        computers[0].addJournal(u"Diary"_s);
        computers[0].add(u"Diary"_s, kDay, u"10:00:00"_s, u"first"_s);
        computers.syncAll();
        // Both computers make the identical edit, unknown to each other.
        computers[0].edit(u"Diary"_s, kDay, u"10:00:00"_s, u"fixed the same typo"_s);
        computers[1].edit(u"Diary"_s, kDay, u"10:00:00"_s, u"fixed the same typo"_s);
        computers.sync(0);
        // Same text on both sides, so no conflict copy.
        QCOMPARE(computers.sync(1).conflictCopies, 0);
        computers.syncAll();
        computers.checkSame();
        QCOMPARE(computers[0].content(),
                 (QStringList{u"Diary"_s, u"Diary|2026-03-01|10:00:00|fixed the same typo"_s}));
    }

    void packsThatAreShortDamagedMissingOrLeftovers()
    {
        Computers computers(*m_targets, 2);
        computers.sendTwoPacks();
        const SyncEngine::Settings settings = *SyncEngine::settingsOf(computers[0].path());
        // Absolute folder with a trailing slash, so pack names are appended directly.
        const QString folder = computers.shared + u"/quillvane/"_s + settings.vault.hex() + u'/'
            + settings.device.hex() + u'/';
        // The second pack's whole bytes, to be put back later.
        const QByteArray second = readBytes(folder + u"2.qvp"_s);
        // Still arriving: waited for, no problem.
        writeBytes(folder + u"2.qvp"_s, second.first(100));
        // Only the first 100 bytes of 2.qvp are there: waited for, with no problem reported.
        SyncEngine::Outcome outcome = computers.sync(1);
        QCOMPARE(outcome.problems, QStringList());
        QCOMPARE(textsOf(computers[1].content()), QStringList{u"one"_s});
        // A sync tool's conflict copy is no pack.
        writeBytes(folder + u"2.sync-conflict-20260301-101010-ABCDEFG.qvp"_s, second);
        // Damaged: reported, not applied, and the next waits behind it.
        QByteArray damaged = second;
        // One bit flipped at byte 200; the pack must be longer than 200 bytes.
        damaged[200] = char(damaged[200] ^ 1);
        writeBytes(folder + u"2.qvp"_s, damaged);
        outcome = computers.sync(1);
        // Reported as damaged or sealed with another key, without saying which.
        QCOMPARE(outcome.problems,
                 QStringList{u"The pack quillvane/"_s + settings.vault.hex() + u'/'
                             + settings.device.hex()
                             + u"/2.qvp is damaged or was not sealed with this vault's key. It was "
                               u"not applied, nor any later pack of that computer."_s});
        // "two" is still not applied, and the conflict copy written above is not used in its
        // place.
        QCOMPARE(textsOf(computers[1].content()), QStringList{u"one"_s});
        QVERIFY(QFile::exists(folder + u"2.qvp"_s)); // never removed
        // Missing: a gap is waited for, the pack after it not applied.
        QFile::remove(folder + u"2.qvp"_s);
        // A third pack is sent beyond the gap.
        computers[0].add(u"Diary"_s, kDay, u"12:00:00"_s, u"three"_s);
        computers.sync(0);
        outcome = computers.sync(1);
        QCOMPARE(outcome.problems, QStringList());
        // "three" waits behind the missing 2.qvp, with no problem reported.
        QCOMPARE(textsOf(computers[1].content()), QStringList{u"one"_s});
        // Back in place: everything applies, in order.
        writeBytes(folder + u"2.qvp"_s, second);
        outcome = computers.sync(1);
        QCOMPARE(outcome.problems, QStringList());
        computers.checkSame();
        // Applied in sequence order once the gap closes.
        QCOMPARE(textsOf(computers[1].content()), (QStringList{u"one"_s, u"two"_s, u"three"_s}));
    }

    // Junk under a pack's name in a computer's own folder is no sign of a
    // copy of its file: it goes, and the computer keeps its id and numbers.
    void junkInTheOwnFolderIsRemovedNotTakenForACopy()
    {
        Computers computers(*m_targets, 2);
        computers.sendTwoPacks();
        const SyncEngine::Settings before = *SyncEngine::settingsOf(computers[0].path());
        // The number computer 0's next pack would take.
        const quint64 next = computers.packsOf(0).back() + 1;
        const QString folder = computers.packFolder(0);
        const QString relative = folder.sliced(computers.shared.size() + 1);
        // A 10-byte junk file at that number and a 5000-byte one five numbers further on.
        writeBytes(folder + u'/' + QString::number(next) + u".qvp"_s, "not a pack");
        writeBytes(folder + u'/' + QString::number(next + 5) + u".qvp"_s, QByteArray(5000, 'x'));
        computers[0].add(u"Diary"_s, kDay, u"12:00:00"_s, u"three"_s);
        // Computer 0's own sync finds both in its folder.
        const SyncEngine::Outcome outcome = computers.sync(0);
        QCOMPARE(outcome.problems, QStringList());
        // %1 is the folder relative to the root and %2 the number; they are filled in number order
        // below.
        const QString removed = u"%1/%2.qvp in this computer's folder was no pack of this "
                                "computer: it was removed."_s;
        QCOMPARE(
            outcome.notices,
            (QStringList{removed.arg(relative).arg(next), removed.arg(relative).arg(next + 5)}));
        // The device id is unchanged, so the junk was not taken for another file writing under it.
        QCOMPARE(SyncEngine::settingsOf(computers[0].path())->device, before.device);
        // The new pack took number next, where the junk lay.
        QCOMPARE(computers.packsOf(0).back(), next);
        computers.syncAll();
        computers.checkSame();
        QCOMPARE(textsOf(computers[1].content()), (QStringList{u"one"_s, u"two"_s, u"three"_s}));
    }

    // A target that takes nothing says so in its own words; what arrived is
    // applied meanwhile, and what waits is sent once the target takes it.
    void aFullTargetStillLetsPacksApply()
    {
        Computers computers(*m_targets, 2);
        computers.sendTwoPacks();
        computers[1].addJournal(u"Notes"_s);
        computers[1].add(u"Notes"_s, kDay, u"09:00:00"_s, u"waits"_s);
        // Wraps the shared target: writes fail, reads go through.
        FullTarget full(*computers.target);
        // Syncs computer 1 through the wrapper directly instead of Computers::sync, so tune does
        // not run.
        const SyncEngine::Outcome outcome = computers[1].sync(full, computers.key);
        QCOMPARE(outcome.problems.size(), 1);
        // The wording at the end is the wrapper's own, passed through.
        QVERIFY2(outcome.problems.front().endsWith(u": No space left on device"_s),
                 qPrintable(outcome.problems.front()));
        QCOMPARE(outcome.applied, 3); // the journal, "one" and "two"
        QCOMPARE(outcome.sent, 0); // nothing reached the target
        QCOMPARE(textsOf(computers[1].content()), (QStringList{u"one"_s, u"two"_s, u"waits"_s}));
        {
            // The status tells the problem once.
            SyncEngine engine(computers[1].path(), full, computers.key.copy());
            // A new engine on the same file reads the problem back from what the last sync
            // recorded.
            QCOMPARE(engine.status().problems, outcome.problems);
            // What computer 1 wrote is still waiting to be sent.
            QVERIFY(engine.changesWaiting() > 0);
        }
        // Through the real target the waiting changes go out.
        const SyncEngine::Outcome sent = computers.sync(1);
        QCOMPARE(sent.problems, QStringList());
        QCOMPARE(sent.sent, 2); // the journal and its entry, once the target takes them
        computers.syncAll();
        computers.checkSame();
        QCOMPARE(textsOf(computers[0].content()), (QStringList{u"one"_s, u"two"_s, u"waits"_s}));
    }

    // An upload the server says it stored and did not is no upload: the pack
    // stays in the file, the problem names it, and the next sync sends it.
    void anUploadIsConfirmedBeforeItsPackIsLetGo()
    {
        Computers computers(*m_targets, 2);
        computers[0].addJournal(u"Diary"_s);
        computers[0].add(u"Diary"_s, kDay, u"10:00:00"_s, u"one"_s);
        // Accepts every write and keeps nothing.
        LyingTarget lying(*computers.target);
        const SyncEngine::Outcome outcome = computers[0].sync(lying, computers.key);
        // The sync checks the listing after writing; the pack's absence there shows the upload was
        // not kept.
        QCOMPARE(outcome.problems,
                 QStringList{u"The target answered that it stored %1/1.qvp, but does not list it "
                             "with its size: it stays in this file and is sent again."_s.arg(
                                 computers.packFolder(0).sliced(computers.shared.size() + 1))});
        // Back on the real target, the pack kept in the file is sent and received.
        computers.syncAll();
        computers.checkSame();
        QCOMPARE(textsOf(computers[1].content()), QStringList{u"one"_s});
    }

    // A pack listed and not given holds back only the packs of its computer.
    void aPackThatCannotBeReadHoldsBackOnlyItsComputer()
    {
        // Three computers, so one computer's packs can be held back while another's still apply.
        Computers computers(*m_targets, 3);
        computers.sendTwoPacks();
        computers[2].addJournal(u"Notes"_s);
        computers[2].add(u"Notes"_s, kDay, u"09:00:00"_s, u"from the third"_s);
        // Computer 2's pack is on the target before computer 1 syncs.
        computers.sync(2);
        // Computer 0's first pack, relative to the target root, which LyingTarget matches as a
        // suffix.
        const QString unreadable =
            computers.packFolder(0).sliced(computers.shared.size() + 1) + u"/1.qvp"_s;
        LyingTarget lying(*computers.target, unreadable);
        const SyncEngine::Outcome outcome = computers[1].sync(lying, computers.key);
        QCOMPARE(outcome.problems,
                 QStringList{u"The pack %1 could not be read (Cannot read %1: 404 Not Found). It "
                             "and the later packs of that computer wait for the next sync."_s.arg(
                                 unreadable)});
        // Computer 2's text arrived; nothing of computer 0's, not even its readable second pack.
        QCOMPARE(textsOf(computers[1].content()), QStringList{u"from the third"_s});
        computers.syncAll();
        computers.checkSame();
        QCOMPARE(textsOf(computers[1].content()),
                 (QStringList{u"one"_s, u"two"_s, u"from the third"_s}));
    }

    // A pack lost for good: its writer learns from the others' progress that
    // it is missing and writes a snapshot; a reader that has waited past the
    // bound goes on from that snapshot, and nothing is lost.
    void aLostPackIsBridgedByASnapshot()
    {
        Computers computers(*m_targets, 2);
        QDateTime now = QDateTime::currentDateTimeUtc();
        // Every engine's clock reads the same variable by reference, so assigning now moves time
        // for all of them; it must outlive the syncs.
        computers.tune = [&now](SyncEngine& engine, int) {
            engine.setClock([&now] { return now; });
        };
        computers.sendTwoPacks();
        computers[0].add(u"Diary"_s, kDay, u"12:00:00"_s, u"three"_s);
        computers.sync(0);
        // 2.qvp removed for good, leaving 3.qvp beyond a gap.
        QVERIFY(QFile::remove(computers.packFolder(0) + u"/2.qvp"_s));
        // Computer 1 applies pack 1 and waits at the gap, with no problem.
        QCOMPARE(computers.sync(1).problems, QStringList());
        QCOMPARE(textsOf(computers[1].content()), QStringList{u"one"_s});
        // Computer 0 learns from computer 1's progress that 2.qvp is missing and writes a
        // snapshot.
        const SyncEngine::Outcome writer = computers.sync(0);
        const QString bridged =
            u"The pack %1/2.qvp of this computer is no longer on the target, and another "
            "computer waits for it: a snapshot was written, from which that computer goes on."_s
                .arg(computers.packFolder(0).sliced(computers.shared.size() + 1));
        QCOMPARE(writer.notices, QStringList{bridged});
        {
            SyncEngine engine(computers[0].path(), *computers.target, computers.key.copy());
            // The same notice is in the status events, stamped with the engine's clock time.
            QCOMPARE(engine.status().events,
                     QStringList{now.toString(Qt::ISODate) + u": "_s + bridged});
        }
        // Not at once: the pack may still be on its way.
        computers.sync(1);
        // Right after the snapshot appears, computer 1 still waits for pack 2.
        QCOMPARE(textsOf(computers[1].content()), QStringList{u"one"_s});
        // Eleven minutes later computer 1 goes on from the snapshot, so the wait it keeps is
        // shorter than that.
        now = now.addSecs(11 * 60);
        QCOMPARE(computers.sync(1).problems, QStringList());
        // Both lost entries arrive through the snapshot.
        QCOMPARE(textsOf(computers[1].content()), (QStringList{u"one"_s, u"two"_s, u"three"_s}));
        // Written once: the next syncs write no further snapshot for it.
        QVERIFY(computers.sync(0).notices.isEmpty());
        computers.syncAll();
        computers.checkSame();
    }

    void aRollbackJournalLeftByACrashIsRolledBack()
    {
        Computers computers(*m_targets, 2);
        computers.sendTwoPacks();
        computers.syncAll();
        // Content before the crash, to compare counts at the end.
        const QStringList before = computers[1].content();
        computers[1].close();
        // The file and its rollback journal as a crash in the middle of a
        // transaction leaves them: the changed pages already in the file.
        const QString path = computers[1].path();
        const QString journal = path + u"-journal"_s;
        QTemporaryDir crashed;
        {
            SQLite::Database database(QFile::encodeName(path).constData(), SQLite::OPEN_READWRITE);
            // Opens a write transaction and changes every entry's text.
            database.exec("BEGIN IMMEDIATE; UPDATE Entries SET entry = 'half written'");
            // Writes the dirty pages into the database file while the transaction is still open;
            // the original pages stay in the -journal file beside it.
            QCOMPARE(sqlite3_db_cacheflush(database.getHandle()), SQLITE_OK);
            // Both files are copied at this moment, as a crash would leave them.
            QVERIFY(QFile::copy(path, crashed.filePath(u"Journal.mdb"_s)));
            QVERIFY(QFile::copy(journal, crashed.filePath(u"Journal.mdb-journal"_s)));
            // The live transaction is rolled back, so this connection closes normally.
            database.exec("ROLLBACK");
        }
        // The crashed pair is put in place of the profile's file.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::copy(crashed.filePath(u"Journal.mdb"_s), path));
        QVERIFY(QFile::copy(crashed.filePath(u"Journal.mdb-journal"_s), journal));

        // Opening the file for its settings finds the leftover journal and rolls it back, after
        // which the journal file is gone.
        const std::optional<SyncEngine::Settings> settings = SyncEngine::settingsOf(path);
        QVERIFY(settings.has_value());
        QVERIFY(!QFile::exists(journal));
        computers[0].add(u"Diary"_s, kDay, u"12:00:00"_s, u"after the crash"_s);
        computers.syncAll();
        // The half-written texts are gone; only the new entry was added.
        QCOMPARE(textsOf(computers[1].content()),
                 (QStringList{u"one"_s, u"two"_s, u"after the crash"_s}));
        // Exactly one more line than before the crash.
        QCOMPARE(before.size() + 1, computers[1].content().size());
    }

    void aRestoredOrCopiedFileKeepsSyncing()
    {
        Computers computers(*m_targets, 2);
        computers[0].addJournal(u"Diary"_s);
        computers[0].add(u"Diary"_s, kDay, u"10:00:00"_s, u"one"_s);
        computers.syncAll();
        // A copy of the file, taken now, used later as a third computer.
        QTemporaryDir copyDir;
        computers[0].close();
        // A copy of the closed file, taken before computer 0 goes on.
        QVERIFY(QFile::copy(computers[0].path(), copyDir.filePath(u"Journal.mdb"_s)));
        computers[0].add(u"Diary"_s, kDay, u"11:00:00"_s, u"original goes on"_s);
        computers.syncAll();
        // The copy's profile still carries computer 0's device id and sync state.
        SyncProfile copy(copyDir.path());
        copy.add(u"Diary"_s, kDay, u"12:00:00"_s, u"the copy goes on"_s);
        // The copy syncs through the real target: no problem, and a notice that it syncs as a new
        // computer.
        const SyncEngine::Outcome outcome = copy.sync(*computers.target, computers.key);
        QVERIFY2(outcome.problems.isEmpty(), qPrintable(outcome.problems.join(u'\n')));
        QVERIFY(outcome.notices.join(u' ').contains(u"it now syncs as a new computer"_s));
        // The copy took a new device id; computer 0 kept its own.
        QVERIFY(!(SyncEngine::settingsOf(copy.path())->device
                  == SyncEngine::settingsOf(computers[0].path())->device));
        // A second sync sends and receives what the first left over.
        copy.sync(*computers.target, computers.key);
        computers.syncAll();
        // The copy ends with the same content as the original.
        QCOMPARE(copy.content(), computers[0].content());
        QCOMPARE(textsOf(computers[1].content()),
                 (QStringList{u"one"_s, u"original goes on"_s, u"the copy goes on"_s}));
    }

    // A copy of a journal file that syncs meets its twin: through a sync
    // tool that keeps one pack under a number both wrote and renames the other
    // a conflict copy, or in the one folder, where the later one finds the
    // earlier one's pack. Both changed the same entry and added one.
    void aCopyMeetsItsTwin_data()
    {
        QTest::addColumn<bool>("carrier");
        QTest::newRow("through a sync tool's conflict copy") << true;
        QTest::newRow("in one folder") << false;
    }

    void aCopyMeetsItsTwin()
    {
        QFETCH(bool, carrier);
        Computers computers(*m_targets, 2);
        computers[0].addJournal(u"Diary"_s);
        computers[0].add(u"Diary"_s, kDay, u"10:00:00"_s, u"one"_s);
        computers.syncAll();
        computers[0].close();
        QTemporaryDir twinDir;
        QVERIFY(QFile::copy(computers[0].path(), twinDir.filePath(u"Journal.mdb"_s)));
        SyncProfile twin(twinDir.path());
        // The device id both files share before either syncs again.
        const SyncId sharedId = SyncEngine::settingsOf(twin.path())->device;
        computers[0].edit(u"Diary"_s, kDay, u"10:00:00"_s, u"one, edited on the original"_s);
        computers[0].add(u"Diary"_s, kDay, u"11:00:00"_s, u"the original goes on"_s);
        twin.edit(u"Diary"_s, kDay, u"10:00:00"_s, u"one, edited on the copy"_s);
        twin.add(u"Diary"_s, kDay, u"12:00:00"_s, u"the copy goes on"_s);
        const QString ownFolder = computers.packFolder(0);
        // The number both will write their next pack under.
        const quint64 parting = computers.packsOf(0).back() + 1;
        if (carrier) {
            // The copy writes its packs into its own computer's folder, which
            // the sync tool then carries.
            QTemporaryDir elsewhere;
            // The same relative folder path under another root, standing in for the twin's side of
            // the sync tool.
            const QString mirror =
                elsewhere.filePath(ownFolder.sliced(computers.shared.size() + 1));
            QVERIFY(QDir().mkpath(mirror));
            FolderTarget own(elsewhere.path());
            // The twin syncs against that folder alone and writes pack parting there.
            QCOMPARE(twin.sync(own, computers.key).problems, QStringList());
            const QString name = QString::number(parting) + u".qvp"_s;
            QVERIFY(QFile::exists(mirror + u'/' + name));
            // The original writes its own pack parting into the shared folder.
            QCOMPARE(computers.sync(0).problems, QStringList());
            // The twin's pack arrives as a conflict copy beside the original's pack of the same
            // number.
            writeBytes(ownFolder + u'/' + QString::number(parting)
                           + u".sync-conflict-20260301-101010-TWINTWI.qvp"_s,
                       readBytes(mirror + u'/' + name));
        } else {
            // Only the original syncs first; the twin meets its pack in the same folder.
            QCOMPARE(computers.sync(0).problems, QStringList());
        }
        // The twin now syncs with the shared target and finds the other file under its id.
        const SyncEngine::Outcome found = twin.sync(*computers.target, computers.key);
        QCOMPARE(found.problems, QStringList());
        QCOMPARE(found.notices.size(), 1);
        QVERIFY2(found.notices.front().startsWith(
                     u"Another journal file syncs under this computer's id (quillvane/"_s),
                 qPrintable(found.notices.front()));
        // The twin has taken a new id.
        QVERIFY(!(SyncEngine::settingsOf(twin.path())->device == sharedId));
        // Three rounds, so both sides and computer 1 exchange everything that followed the split.
        for (int round = 0; round < 3; ++round) {
            computers.syncAll();
            QCOMPARE(twin.sync(*computers.target, computers.key).problems, QStringList());
        }
        // Both ends hold every text; through the sync tool, both took new ids.
        computers.checkSame();
        // Twin and original hold the same content.
        QCOMPARE(twin.content(), computers[0].content());
        QStringList texts = textsOf(computers[1].content());
        texts.sort();
        const QStringList expected{u"one, edited on the copy"_s, u"one, edited on the original"_s,
                                   u"the copy goes on"_s, u"the original goes on"_s};
        // All four texts, both edits of the shared entry among them.
        QVERIFY2(texts == expected, qPrintable(texts.join(u" | "_s)));
        // Computer 0 keeps the shared id only when both wrote in one folder.
        QCOMPARE(SyncEngine::settingsOf(computers[0].path())->device == sharedId, !carrier);
    }

    void anEmptiedOrSwitchedTargetIsRefused()
    {
        Computers computers(*m_targets, 2);
        computers[0].addJournal(u"Diary"_s);
        computers[0].add(u"Diary"_s, kDay, u"10:00:00"_s, u"one"_s);
        computers.syncAll();
        const QStringList before = computers[1].content();
        // The top folder removed with every pack in it.
        QVERIFY(QDir(computers.shared + u"/quillvane"_s).removeRecursively());
        // Computer 1 finds its vault's packs gone and refuses the whole sync.
        SyncEngine::Outcome outcome = computers.sync(1);
        QCOMPARE(
            outcome.problems,
            QStringList{
                u"The sync folder "_s + computers.location
                + u" no longer holds this vault's packs: it was emptied or "
                  u"replaced. Nothing was sent or applied. Check the folder. If it was emptied "
                  u"for good, make a new vault in it on one computer (\"quillvane-db "
                  u"sync new-key\") and join that vault from the others "
                  u"(\"quillvane-db sync join\")."_s});
        // Nothing was applied or removed locally.
        QCOMPARE(computers[1].content(), before);
        // Another vault's folder in its place.
        Computers others(*m_targets, 1);
        // A separate vault with its own place, key and journal.
        others[0].addJournal(u"Theirs"_s);
        others.syncAll();
        // Its top folder moved into computer 1's shared folder.
        QVERIFY(QFile::rename(others.shared + u"/quillvane"_s, computers.shared + u"/quillvane"_s));
        outcome = computers.sync(1);
        QCOMPARE(outcome.problems,
                 QStringList{u"The sync folder "_s + computers.location
                             + u" holds another vault's packs, not this one's: nothing was sent "
                               u"or applied. Check that it is the right folder."_s});
        // Again nothing changed locally.
        QCOMPARE(computers[1].content(), before);
    }

    void snapshotsLetOldPacksGoAndANewComputerCatchesUp()
    {
        Computers computers(*m_targets, 2);
        // A snapshot bound of 3, so snapshots come after a few packs.
        computers.tune = [](SyncEngine& engine, int) { engine.setSnapshotBound(3); };
        computers[0].addJournal(u"Diary"_s);
        for (int round = 0; round < 6; ++round) {
            // Computers take turns: even rounds on computer 0, odd on 1; times 08:00 to 08:05.
            computers[round % 2].add(u"Diary"_s, kDay, QTime(8, round).toString(u"HH:mm:ss"_s),
                                     u"round "_s + QString::number(round));
            computers.syncAll();
            // A folder under a made-up device id, where no pack was ever
            // read, holds nothing back.
            if (round == 0) {
                const SyncId vault = SyncEngine::settingsOf(computers[0].path())->vault;
                // A folder under a random device id, with nothing in it ever read.
                QVERIFY(QDir().mkpath(computers.shared + u"/quillvane/"_s + vault.hex() + u'/'
                                      + SyncId::random().hex()));
            }
        }
        // An edit after the rounds, so the newest snapshots hold it.
        computers[1].edit(u"Diary"_s, kDay, u"08:00:00"_s, u"round 0, edited"_s);
        computers.syncAll();
        computers.syncAll(); // every computer has reported what it applied
        // Only packs from the newest snapshot on are left, a snapshot first.
        for (int i = 0; i < 2; ++i) {
            // Each computer still has packs, beginning with a snapshot and not with pack 1.
            const std::vector<quint64> left = computers.packsOf(i);
            QVERIFY(!left.empty());
            QVERIFY2(left.front() > 1, qPrintable(u"computer %1 kept its first pack"_s.arg(i)));
            QCOMPARE(computers.kindOf(i, left.front()), PackKind::Snapshot);
        }
        // A computer that joins now begins at the snapshots.
        SyncProfile& late = computers.addComputer();
        // The late computer joins with the same location and key.
        SyncEngine::join(late.path(), computers.location, computers.key);
        computers.syncAll();
        computers.checkSame();
        // The late computer gets all six texts, the edit included, from the snapshots on.
        QCOMPARE(textsOf(late.content()),
                 (QStringList{u"round 0, edited"_s, u"round 1"_s, u"round 2"_s, u"round 3"_s,
                              u"round 4"_s, u"round 5"_s}));
    }

    // A computer silent for 90 days holds no clean-up back; when it comes
    // back, it begins at the snapshot and sends what it wrote meanwhile. A
    // clock a day off changes nothing.
    void aSilentComputerIsRetiredAndComesBack()
    {
        Computers computers(*m_targets, 3);
        QDateTime now = QDateTime::currentDateTimeUtc();
        const QDateTime start = now;
        // Every engine gets a snapshot bound of 2; computer 1's clock runs a day ahead of the
        // others.
        computers.tune = [&](SyncEngine& engine, int i) {
            engine.setSnapshotBound(2);
            engine.setClock([&now, i] { return i == 1 ? now.addDays(1) : now; });
        };
        computers[0].addJournal(u"Diary"_s);
        computers[0].add(u"Diary"_s, kDay, u"08:00:00"_s, u"first"_s);
        computers.syncAll();
        // The first pack computer 0 writes after this point, which computer 2 will not apply
        // before going silent.
        const quint64 unseenByTwo = computers.packsOf(0).back() + 1;
        // Computer 2 writes but does not sync until the end.
        computers[2].add(u"Diary"_s, kDay, u"09:00:00"_s, u"written away"_s);
        const auto writeAndSync = [&](int hour) {
            computers[0].add(u"Diary"_s, kDay, QTime(hour, 0).toString(u"HH:mm:ss"_s),
                             u"at "_s + QString::number(hour));
            // 0, 1, 0, 1, so each computer reports what it applied and sees the other's report.
            for (int i : {0, 1, 0, 1})
                computers.sync(i);
        };
        for (int hour = 10; hour < 14; ++hour)
            writeAndSync(hour);
        // Computer 2 is silent, but not for long: nothing it has not applied goes.
        QVERIFY(computers.packsOf(0).front() <= unseenByTwo);
        // The clock moves to one day past SilentDays since the start, while computer 2 stays
        // silent.
        now = start.addDays(SyncEngine::SilentDays + 1);
        for (int hour = 14; hour < 18; ++hour)
            writeAndSync(hour);
        // Now the pack computer 2 never applied is gone.
        QVERIFY(computers.packsOf(0).front() > unseenByTwo);
        // Computer 2 comes back without a problem.
        const SyncEngine::Outcome back = computers.sync(2);
        QVERIFY2(back.problems.isEmpty(), qPrintable(back.problems.join(u'\n')));
        computers.syncAll();
        computers.checkSame();
        // Ten texts: "first", "written away" and the eight hourly entries from 10 to 17.
        QCOMPARE(textsOf(computers[2].content()).size(), 10);
        QVERIFY(textsOf(computers[0].content()).contains(u"written away"_s));
    }

    void aRemovedComputerIsNoLongerApplied()
    {
        Computers computers(*m_targets, 3);
        computers[0].addJournal(u"Diary"_s);
        computers.syncAll();
        // Computer 2's device id, which computer 0 removes from the vault.
        const SyncId lost = SyncEngine::settingsOf(computers[2].path())->device;
        {
            SyncEngine engine(computers[0].path(), *computers.target, computers.key.copy());
            // The removal is recorded in computer 0's file; computer 0's next sync makes it known.
            engine.removeDevice(lost);
        }
        computers.sync(0);
        computers.sync(1); // learns it from computer 0's progress
        // Computer 2 writes after its removal.
        computers[2].add(u"Diary"_s, kDay, u"10:00:00"_s, u"from the lost laptop"_s);
        // The removed computer is told, at every sync.
        const QString remover = SyncEngine::settingsOf(computers[0].path())->device.hex();
        // The same problem on each of two runs, naming the remover's device id.
        for (int run = 0; run < 2; ++run)
            QCOMPARE(computers.sync(2).problems,
                     QStringList{u"The computer %1 removed this one from the vault: what is "
                                 "written here no longer reaches the other computers. To sync "
                                 "again, join the vault anew with its pairing code "
                                 "(\"quillvane-db sync join\")."_s.arg(remover)});
        computers.sync(0);
        computers.sync(1);
        // Nothing of computer 2's reaches either remaining computer.
        QCOMPARE(textsOf(computers[0].content()), QStringList());
        QCOMPARE(textsOf(computers[1].content()), QStringList());
        SyncEngine engine(computers[1].path(), *computers.target, computers.key.copy());
        const std::vector<SyncEngine::DeviceStatus> devices = engine.status().devices;
        const auto found = std::find_if(devices.begin(), devices.end(),
                                        [&](const auto& known) { return known.device == lost; });
        // Computer 1's status lists computer 2 as removed.
        QVERIFY(found != devices.end() && found->removed);
    }

    // What the remover applied of a removed computer reaches every remaining
    // computer, even one that learned of the removal first.
    void aRemovalCarriesWhatTheRemoverApplied()
    {
        Computers computers(*m_targets, 3);
        computers[0].addJournal(u"Diary"_s);
        computers.syncAll();
        computers[2].add(u"Diary"_s, kDay, u"10:00:00"_s, u"written just before"_s);
        // Computer 2's pack is on the target and computer 0 applies it.
        computers.sync(2);
        computers.sync(0);
        // Its pack has not reached computer 1 when the removal does.
        const QString packs = computers.packFolder(2);
        const QString aside = computers.dir.filePath(u"aside"_s);
        // Computer 2's folder moved aside, out of computer 1's sight.
        QVERIFY(QDir().rename(packs, aside));
        {
            SyncEngine engine(computers[0].path(), *computers.target, computers.key.copy());
            engine.removeDevice(SyncEngine::settingsOf(computers[2].path())->device);
            // The removal is sent at once through syncNow.
            QCOMPARE(engine.syncNow().problems, QStringList());
        }
        // Computer 1 learns of the removal without having computer 2's pack.
        QCOMPARE(computers.sync(1).problems, QStringList());
        // The folder back in place, soon with a pack written after the removal.
        QVERIFY(QDir().rename(aside, packs));
        computers[2].add(u"Diary"_s, kDay, u"11:00:00"_s, u"written after"_s);
        computers.sync(2);
        QCOMPARE(computers.sync(1).problems, QStringList());
        // Only what computer 0 applied before the removal reaches computer 1; the later text does
        // not.
        QCOMPARE(textsOf(computers[1].content()), QStringList{u"written just before"_s});
        QCOMPARE(computers[1].content(), computers[0].content());
    }

    void theStatusNamesAPackOthersAppliedButThatHasNotArrived()
    {
        Computers computers(*m_targets, 3);
        computers[0].addJournal(u"Diary"_s);
        computers[0].add(u"Diary"_s, kDay, u"10:00:00"_s, u"one"_s);
        // Computer 0 sends pack 1 and computer 1 applies it.
        computers.sync(0);
        computers.sync(1);
        const QString first = computers.packFolder(0) + u"/1.qvp"_s;
        const QByteArray bytes = readBytes(first);
        QVERIFY(QFile::remove(first)); // the sync tool has not carried it to computer 2
        // Computer 2 syncs without pack 1.
        computers.sync(2);
        // This engine stays open across the later sync; its status is read again after it.
        SyncEngine engine(computers[2].path(), *computers.target, computers.key.copy());
        const QString path = computers.packFolder(0).sliced(computers.shared.size() + 1);
        QCOMPARE(engine.status().problems,
                 QStringList{u"The pack "_s + path
                             + u"/1.qvp was applied by another computer but has not arrived "
                               u"here: the sync tool has not carried it yet, or lost it."_s});
        writeBytes(first, bytes);
        computers.sync(2);
        // The same engine's status shows no problem once the pack has arrived and applied.
        QCOMPARE(engine.status().problems, QStringList());
        QCOMPARE(textsOf(computers[2].content()), QStringList{u"one"_s});
    }

    // An entry longer than a pack of many changes goes alone in a larger
    // one, between the packs of the others; one longer than any pack (kept
    // by an older version) stays noted, named, until it fits.
    void aLongEntrySyncsAloneAndOneTooLongStaysNoted()
    {
        Computers computers(*m_targets, 2);
        computers[0].addJournal(u"Diary"_s);
        computers[0].add(u"Diary"_s, kDay, u"09:00:00"_s, u"before"_s);
        // 4,600,000 characters, more than a pack of many changes holds.
        const QString longText = QString(4600000, u'x');
        computers[0].add(u"Diary"_s, kDay, u"10:00:00"_s, longText);
        computers[0].add(u"Diary"_s, kDay, u"11:00:00"_s, u"after"_s);
        // Sent and received without problem, in time order.
        QCOMPARE(computers.sync(0).problems, QStringList());
        QCOMPARE(computers.sync(1).problems, QStringList());
        QVERIFY(textsOf(computers[1].content())
                == (QStringList{u"before"_s, longText, u"after"_s}));

        // Closed so the file can be changed by hand.
        computers[0].close();
        {
            SQLite::Database file(QFile::encodeName(computers[0].path()).constData(),
                                  SQLite::OPEN_READWRITE);
            SQLite::Statement update(file,
                                     "UPDATE Entries SET entry = ? WHERE entry_time = "
                                     "'10:00:00'");
            // 17,000,000 bytes written by hand, above what any pack holds.
            update.bind(1, std::string(17 * 1000 * 1000, 'y'));
            update.exec();
        }
        const QStringList tooLong{u"The entry of 2026-03-01 at 10:00:00 in \"Diary\" is too long "
                                  "to sync: it stays on this computer only. Split it into "
                                  "shorter ones."_s};
        // The entry stays here and is named; nothing else is reported.
        QCOMPARE(computers.sync(0).problems, tooLong);
        QCOMPARE(computers.sync(0).problems, tooLong); // still noted, so told again
        // Once short, the entry syncs again.
        computers[0].edit(u"Diary"_s, kDay, u"10:00:00"_s, u"Short now"_s);
        QCOMPARE(computers.sync(0).problems, QStringList());
        QCOMPARE(computers.sync(1).problems, QStringList());
        QCOMPARE(textsOf(computers[1].content()),
                 (QStringList{u"before"_s, u"Short now"_s, u"after"_s}));
    }

    // The next pack is read while one applies; one that was still arriving
    // then is read again when its turn comes.
    void aPackStillArrivingWhenReadAheadIsReadAgain()
    {
        Computers computers(*m_targets, 2);
        computers.sendTwoPacks();
        // Only the first read of 2.qvp is cut short.
        TargetStillReceiving target(*computers.target, u"2.qvp"_s);
        // The short 2.qvp, read ahead while pack 1 applied, is read again and applied with no
        // problem.
        QCOMPARE(computers[1].sync(target, computers.key).problems, QStringList());
        QCOMPARE(textsOf(computers[1].content()), (QStringList{u"one"_s, u"two"_s}));
    }

    // A pack that cannot be applied is undone alone: the pack before it,
    // applied in the same transaction, stays applied.
    void aPackThatCannotBeAppliedLeavesThePackBefore()
    {
        Computers computers(*m_targets, 2);
        computers[0].addJournal(u"Diary"_s);
        computers[0].add(u"Diary"_s, kDay, u"10:00:00"_s, u"one"_s);
        computers.sync(0);
        const SyncEngine::Settings desk = *SyncEngine::settingsOf(computers[0].path());
        // The number computer 0 would use next.
        const quint64 sequence = computers.packsOf(0).back() + 1;
        // A version of a new entry in a journal id no pack has sent, written as computer 0.
        EntryVersion stray{
            SyncId::random(), SyncId::random(), {}, desk.device, false, kDay, u"09:00:00"_s, {},
            "of no journal"};
        // Counted as one change of computer 0.
        stray.vector.bump(desk.device);
        const QString path = computers.packFolder(0).sliced(computers.shared.size() + 1) + u'/'
            + QString::number(sequence) + u".qvp"_s;
        // Sealed with the vault key under computer 0's address and sequence, as if computer 0 had
        // written it.
        computers.target->writeNew(
            path,
            ChangePack::seal(computers.key, PackAddress{desk.vault, desk.device, sequence},
                             PackKind::Changes, ChangePack::encodeBody({{}, {stray}})));
        const QStringList problem{u"The pack %1 cannot be applied: A change pack holds an entry "
                                  "of a journal that no pack has sent."_s.arg(path)};
        // Two runs, with the same problem each time.
        for (int run = 0; run < 2; ++run) {
            const SyncEngine::Outcome outcome = computers.sync(1);
            QCOMPARE(outcome.problems, problem);
            // 2 = the journal and "one" from pack 1; on the second run nothing new applies.
            QCOMPARE(outcome.applied, run == 0 ? 2 : 0); // the journal and "one", once
            QCOMPARE(textsOf(computers[1].content()), QStringList{u"one"_s});
        }
    }

    // A pack that holds a new entry's version twice and then its next
    // version: each applies once, the second as a change of the first.
    void anEntryNewToTheFileAndChangedInOnePackAppliesInOrder()
    {
        Computers computers(*m_targets, 2);
        computers[0].addJournal(u"Diary"_s);
        computers.sync(0);
        const SyncEngine::Settings desk = *SyncEngine::settingsOf(computers[0].path());
        SyncId diary;
        {
            SQLite::Database file(QFile::encodeName(computers[0].path()).constData());
            // The only journal's sync id, read straight from the file.
            const SQLite::Column id = file.execAndGet("SELECT sync_id FROM SyncJournals");
            diary = SyncId::fromBytes(
                QByteArrayView(static_cast<const char*>(id.getBlob()), id.getBytes()));
        }
        // A new entry's version, counted as one change of computer 0.
        EntryVersion first{SyncId::random(), diary, {},     desk.device, false, kDay,
                           u"09:00:00"_s,    {},    "first"};
        first.vector.bump(desk.device);
        // The same entry one change later, with other text.
        EntryVersion second = first;
        second.vector.bump(desk.device);
        second.text = "second";
        const quint64 sequence = computers.packsOf(0).back() + 1;
        computers.target->writeNew(
            computers.packFolder(0).sliced(computers.shared.size() + 1) + u'/'
                + QString::number(sequence) + u".qvp"_s,
            ChangePack::seal(computers.key, PackAddress{desk.vault, desk.device, sequence},
                             PackKind::Changes,
                             ChangePack::encodeBody({{}, {first, first, second}})));
        const SyncEngine::Outcome outcome = computers.sync(1);
        QVERIFY2(outcome.problems.isEmpty(), qPrintable(outcome.problems.join(u'\n')));
        // 3 = the journal from pack 1 plus the entry's two distinct versions.
        QCOMPARE(outcome.applied, 3); // the journal, then the first version and the second
        QCOMPARE(computers[1].content(),
                 (QStringList{u"Diary"_s, u"Diary|2026-03-01|09:00:00|second"_s}));
    }

    // A member's forged version counts more changes of an honest computer than
    // it could ever make: refused alone, the rest of its pack applied, and that
    // computer's counter never wraps, so its later changes apply everywhere.
    void aForgedVersionIsRefusedAlone()
    {
        Computers computers(*m_targets, 2);
        computers[0].addJournal(u"Diary"_s);
        computers[0].add(u"Diary"_s, kDay, u"10:00:00"_s, u"first"_s);
        computers.syncAll();
        const SyncEngine::Settings desk = *SyncEngine::settingsOf(computers[0].path());
        SyncId diary;
        SyncId entry;
        {
            SQLite::Database file(QFile::encodeName(computers[0].path()).constData());
            const auto idOf = [&](const char* sql) {
                const SQLite::Column id = file.execAndGet(sql);
                return SyncId::fromBytes(
                    QByteArrayView(static_cast<const char*>(id.getBlob()), id.getBytes()));
            };
            diary = idOf("SELECT sync_id FROM SyncJournals");
            entry = idOf("SELECT sync_id FROM SyncEntries");
        }
        // A made-up member writing into the vault.
        const SyncId member = SyncId::random();
        EntryVersion forged{entry, diary, {}, member, false, kDay, u"10:00:00"_s, {}, "forged"};
        // Claims the highest count of computer 0's changes a quint64 holds.
        forged.vector.setCounter(desk.device, std::numeric_limits<quint64>::max());
        // A plain new entry from the same member, in the same pack.
        EntryVersion added{SyncId::random(), diary, {},     member, false, kDay,
                           u"11:00:00"_s,    {},    "added"};
        added.vector.bump(member);
        std::vector<EntryVersion> versions{forged, added};
        // Versions are put in entry id order before encoding.
        std::sort(versions.begin(), versions.end(),
                  [](const auto& a, const auto& b) { return a.entryId < b.entryId; });
        // The member's first pack, in its own folder.
        const QString path = u"quillvane/"_s + desk.vault.hex() + u'/' + member.hex() + u"/1.qvp"_s;
        computers.target->writeNew(
            path,
            ChangePack::seal(computers.key, PackAddress{desk.vault, member, 1}, PackKind::Changes,
                             ChangePack::encodeBody({{}, versions})));
        const QStringList refused{
            u"The pack %1 holds versions that no computer could have made "
            "(1): they were refused, and the rest of the pack applied."_s.arg(path)};
        // Both computers refuse the forged version and apply the rest.
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(computers.sync(i).problems, refused);
            QCOMPARE(textsOf(computers[i].content()), (QStringList{u"first"_s, u"added"_s}));
        }
        // A real edit by computer 0 after the forged version still applies on both computers.
        computers[0].edit(u"Diary"_s, kDay, u"10:00:00"_s, u"edited"_s);
        computers.syncAll();
        computers.checkSame();
        QCOMPARE(textsOf(computers[1].content()), (QStringList{u"edited"_s, u"added"_s}));
    }

    void stoppedMidwayNeitherLosesNorRepeats()
    {
        // Seven entries plus the journal to receive, in runs stopped after one transaction each.
        Computers computers(*m_targets, 2);
        computers[0].addJournal(u"Diary"_s);
        for (int i = 0; i < 7; ++i)
            computers[0].add(u"Diary"_s, kDay, QTime(8, i).toString(u"HH:mm:ss"_s),
                             u"entry "_s + QString::number(i));
        computers.sync(0);
        // Each run is stopped after its first transaction of two changes.
        qint64 applied = 0;
        int runs = 0;
        for (bool stopped = true; stopped; ++runs) {
            // A new engine on computer 1's file for each run.
            SyncEngine engine(computers[1].path(), *computers.target, computers.key.copy());
            // Two changes per transaction.
            engine.setBatchSize(2);
            // Throws after each transaction, stopping the run there.
            engine.setAfterBatch([] { throw SyncError(u"stopped"_s); });
            const SyncEngine::Outcome outcome = engine.syncNow();
            applied += outcome.applied;
            // Runs go on while the stop is the only problem.
            stopped = outcome.problems == QStringList{u"stopped"_s};
        }
        QCOMPARE(runs, 5); // four stopped after their transaction, the fifth found none left
        QCOMPARE(applied, 8); // the journal and its seven entries, each once
        computers.sync(1);
        computers.checkSame();
        QCOMPARE(textsOf(computers[1].content()).size(), 7);
    }

    // Three computers, random changes and random deliveries: all converge.
    void randomDeliveriesConverge_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 2u, 3u, 4u, 5u})
            QTest::newRow(qPrintable(u"seed %1"_s.arg(seed))) << seed;
    }

    void randomDeliveriesConverge()
    {
        QFETCH(quint32, seed);
        // A fixed seed per row, so each row replays the same choices.
        QRandomGenerator random(seed);
        Computers computers(*m_targets, 3);
        QDateTime now = QDateTime::currentDateTimeUtc();
        // One clock for every engine, moved by the loop.
        computers.tune = [&now](SyncEngine& engine, int) {
            engine.setClock([&now] { return now; });
        };
        computers[0].addJournal(u"Diary"_s);
        computers.syncAll();
        QStringList written;
        QTemporaryDir copies;
        bool copied = false;
        QString heldBack; // a pack taken away at step 25, delivered late at step 35
        QByteArray heldBytes;
        for (int step = 0; step < 40; ++step) {
            // 30 seconds of clock per step.
            now = now.addSecs(30);
            if (step == 15 || step == 25) {
                // A pack lost for good (step 15), or held back (step 25).
                const int owner = int(random.bounded(3));
                const std::vector<quint64> packs = computers.packsOf(owner);
                if (!packs.empty()) {
                    const QString path = computers.packFolder(owner) + u'/'
                        + QString::number(packs.back()) + u".qvp"_s;
                    if (step == 25) {
                        heldBack = path;
                        heldBytes = readBytes(path);
                    }
                    QVERIFY(QFile::remove(path));
                }
            }
            // Put back only if nothing has written that path meanwhile.
            if (step == 35 && !heldBack.isEmpty() && !QFile::exists(heldBack))
                writeBytes(heldBack, heldBytes);
            if (step == 20) {
                // A sync tool's conflict copy of a pack, its bytes the same.
                const int owner = int(random.bounded(3));
                const std::vector<quint64> packs = computers.packsOf(owner);
                if (!packs.empty()) {
                    const QString name = QString::number(packs.back());
                    // A conflict copy beside a random computer's newest pack, its bytes the same.
                    writeBytes(computers.packFolder(owner) + u'/' + name
                                   + u".sync-conflict-20260301-101010-COPYCOP.qvp"_s,
                               readBytes(computers.packFolder(owner) + u'/' + name + u".qvp"_s));
                }
            }
            if (step == 10 || step == 30) {
                // A computer's file copied (step 10), later syncing as a
                // fourth computer beside the one it was copied from.
                if (!copied) {
                    // At step 10: computer 1's closed file copied aside.
                    computers[1].close();
                    QVERIFY(QFile::copy(computers[1].path(), copies.filePath(u"Journal.mdb"_s)));
                    copied = true;
                } else {
                    // At step 30: a fourth computer made from that copy.
                    SyncProfile& twin = computers.addComputer();
                    twin.close();
                    // The new profile's file is replaced by the copy, so it starts with computer
                    // 1's id and state.
                    QFile::remove(twin.path());
                    QVERIFY(QFile::copy(copies.filePath(u"Journal.mdb"_s), twin.path()));
                    twin.add(u"Diary"_s, u"2026-03-02"_s, u"09:30:00"_s, u"written on the copy"_s);
                }
            }
            // Any computer, the one added at step 30 included.
            SyncProfile& profile =
                computers[int(random.bounded(quint32(computers.profiles.size())))];
            // One of four times, 09:00 to 09:03, so edits often find an entry there.
            const QString time = QTime(9, int(random.bounded(4))).toString(u"HH:mm:ss"_s);
            const QString text = u"text %1"_s.arg(step);
            // What this computer shows and replaces (an edit of the entry
            // it shows, a deletion of the day) may go; nothing else may.
            const auto replaced = [&profile](const QString& at) {
                // Texts of entries shown at one time, or all when at is empty: what an edit or a
                // day deletion replaces.
                QStringList seen;
                for (const QString& line : profile.content())
                    if (line.count(u'|') == 3 && (at.isEmpty() || line.section(u'|', 2, 2) == at))
                        seen << line.section(u'|', 3);
                return seen;
            };
            // 0 and 1 edit the entry at that time when there is one and add otherwise; 2 adds; 3
            // deletes the day one time in four; 4 syncs a random computer.
            switch (random.bounded(5)) {
            case 0:
            case 1:
                if (profile.entryAt(u"Diary"_s, kDay, time) != 0) {
                    for (const QString& gone : replaced(time))
                        written.removeAll(gone);
                    profile.edit(u"Diary"_s, kDay, time, text);
                    written << text;
                    break;
                }
                [[fallthrough]];
            case 2:
                profile.add(u"Diary"_s, kDay, time, text);
                written << text;
                break;
            case 3:
                if (random.bounded(4) == 0) {
                    for (const QString& gone : replaced({}))
                        written.removeAll(gone);
                    profile.store().deleteEntriesOfDate(profile.journal(u"Diary"_s), kDay);
                }
                break;
            default:
                computers.sync(int(random.bounded(quint32(computers.profiles.size()))));
            }
        }
        // Gaps are waited out, then bridged by snapshots.
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < int(computers.profiles.size()); ++i)
                computers.sync(i);
            // Eleven minutes per round, so gaps are waited out and then bridged.
            now = now.addSecs(11 * 60);
        }
        computers.syncAll();
        computers.checkSame();
        const QStringList texts = textsOf(computers[0].content());
        // The copy's entry survived its meeting with its twin.
        QVERIFY(texts.contains(u"written on the copy"_s));
        // Every text not replaced on its own computer must remain.
        for (const QString& text : written)
            QVERIFY2(texts.contains(text), qPrintable(text + u" was lost"_s));
        // A removal: the others stay as they are, and the removed one says so.
        const int removed = int(computers.profiles.size()) - 1;
        {
            SyncEngine engine(computers[0].path(), *computers.target, computers.key.copy());
            engine.removeDevice(SyncEngine::settingsOf(computers[removed].path())->device);
        }
        for (int i = 0; i < removed; ++i)
            computers.sync(i);
        // The removed computer reports a problem.
        QVERIFY(!computers.sync(removed).problems.isEmpty());
        // The remaining computers stay alike.
        for (int i = 1; i < removed; ++i)
            QCOMPARE(computers[i].content(), computers[0].content());
    }
};

// Builds main() with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestSyncEngine)
#include "test_syncengine.moc"
