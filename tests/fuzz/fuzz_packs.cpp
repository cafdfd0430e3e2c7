// Packs from a target someone else can write to: the plain header read
// without a key, a pack opened with the vault key (raw, or a genuine pack with
// the input's edits), a body decoded, and what decodes applied to a journal
// file. Only PackError is thrown by the reading, and the apply fails only as a
// pack that is undone alone; a pack that differs from a genuine one in any
// byte never opens; whatever decodes encodes back to the same bytes.
#include "core/store/schema.h"
#include "core/sync/changepack.h"
#include "core/sync/packapply.h"
#include "fuzzinput.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <SQLiteCpp/Backup.h>
#include <sqlite3.h>

namespace {

const PackAddress kAddress{SyncId::derived("fuzz", "vault"), SyncId::derived("fuzz", "device"), 7};

struct Genuine {
    JournalCrypto::SecretBytes key{32};
    QByteArray pack;
    QByteArray body; // a journal and its entry, as a pack holds them
    Genuine()
    {
        EntryVersion entry;
        entry.entryId = SyncId::derived("fuzz", "entry");
        entry.journalId = SyncId::derived("fuzz", "journal");
        entry.author = kAddress.device;
        entry.vector.bump(kAddress.device);
        entry.isoDate = QStringLiteral("2026-12-13");
        entry.isoTime = QStringLiteral("10:00:00");
        entry.text = "A text";
        pack =
            ChangePack::seal(key, kAddress, PackKind::Changes, ChangePack::encodeEntries({entry}));
        JournalVersion journal;
        journal.journalId = entry.journalId;
        journal.author = kAddress.device;
        journal.vector.bump(kAddress.device);
        journal.name = QStringLiteral("Diary");
        body = ChangePack::encodeBody(ChangePack::Body{{journal}, {entry}});
    }
};

const Genuine& genuine()
{
    static const Genuine made;
    return made;
}

void checkPack(const QByteArray& bytes)
{
    ChangePack::inspect(bytes);
    const std::optional<QByteArray> body = ChangePack::open(genuine().key, kAddress, bytes);
    fuzzCheck(!body || bytes == genuine().pack, QStringLiteral("an altered pack opened"));
}

void checkBody(const QByteArray& bytes)
{
    try {
        const ChangePack::Body body = ChangePack::decodeBody(bytes);
        fuzzCheck(ChangePack::encodeBody(body) == bytes,
                  QStringLiteral("a decoded body encodes to other bytes"));
    } catch (const PackError&) {
    }
}

// An empty journal file, made once; each apply works on a copy in memory.
SQLite::Database& emptyFile()
{
    static const QString path = [] {
        const QString made = QDir::tempPath()
            + QStringLiteral("/fuzz_packs_%1.mdb").arg(QCoreApplication::applicationPid());
        QFile::remove(made);
        JournalSchema::create(made);
        return made;
    }();
    static SQLite::Database file(QFile::encodeName(path).constData());
    return file;
}

void applyBody(const QByteArray& bytes)
{
    ChangePack::Body body;
    try {
        body = ChangePack::decodeBody(bytes);
    } catch (const PackError&) {
        return;
    }
    SQLite::Database memory(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    SQLite::Backup(memory, emptyFile()).executeStep(-1);
    sqlite3_db_config(memory.getHandle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    SyncOutcome outcome;
    PackApply apply(memory, outcome);
    try {
        SQLite::Transaction transaction(memory);
        apply.beginTransaction();
        for (const JournalVersion& journal : body.journals)
            apply.journal(journal);
        apply.settleDeletedJournals();
        for (const EntryVersion& entry : body.entries)
            apply.entry(entry);
        apply.writeNewEntries();
        apply.release();
        transaction.commit();
    } catch (const PackError&) {
        apply.release();
    } catch (const JournalCrypto::CryptoError&) {
        apply.release();
    } catch (const SQLite::Exception&) {
        apply.release();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    switch (input.byte() % 4) {
    case 0:
        checkBody(input.restAsBytes());
        break;
    case 3: {
        QByteArray body = genuine().body;
        const QByteArray edits = input.restAsBytes();
        for (qsizetype i = 0; i + 2 < edits.size(); i += 3)
            body[(quint8(edits[i]) | quint8(edits[i + 1]) << 8) % body.size()] = edits[i + 2];
        applyBody(body);
        break;
    }
    case 1:
        checkPack(input.restAsBytes());
        break;
    default: {
        QByteArray pack = genuine().pack;
        const QByteArray edits = input.restAsBytes();
        for (qsizetype i = 0; i + 2 < edits.size(); i += 3)
            pack[(quint8(edits[i]) | quint8(edits[i + 1]) << 8) % pack.size()] = edits[i + 2];
        checkPack(pack);
    }
    }
    return 0;
}
