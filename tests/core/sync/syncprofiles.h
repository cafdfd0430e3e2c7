#pragma once

// Computers for sync tests: each profile is its own journal file and device,
// changed through the store as the window changes it, and synced through a
// shared target.
#include "core/store/journalstore.h"
#include "core/store/schema.h"
#include "core/sync/syncengine.h"
#include "core/sync/synctarget.h"

#include "support/files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class SyncProfile {
public:
    explicit SyncProfile(const QString& folder)
        : m_path(folder + QStringLiteral("/Journal.mdb"))
    {
        QDir().mkpath(folder);
        if (!QFile::exists(m_path))
            JournalSchema::create(m_path);
    }

    const QString& path() const { return m_path; }

    // The store, opened as the window opens it; closed by close().
    JournalStore& store()
    {
        if (!m_store) {
            m_store = std::make_unique<JournalStore>();
            m_store->open(m_path);
        }
        return *m_store;
    }
    void close() { m_store.reset(); }

    qint64 journal(const QString& name)
    {
        const std::optional<JournalRow> row = store().journalNamed(name);
        return row ? row->id : 0;
    }
    qint64 addJournal(const QString& name, const QString& password = {})
    {
        if (password.isEmpty())
            return store().insertJournal(name, QString());
        JournalCrypto::NewKeys keys = JournalCrypto::createKeys(password);
        return store().insertJournal(name, QString::fromUtf16(kCheckedByKeys), keys.stored);
    }
    // Holds the journal's key, as typing its password does.
    bool unlock(const QString& name, const QString& password)
    {
        const std::optional<JournalRow> row = store().journalNamed(name);
        if (!row)
            return false;
        std::optional<JournalCrypto::SecretBytes> key =
            JournalCrypto::unwrapWithPassword(row->keys.passwordWrap, password);
        if (!key)
            return false;
        store().holdKey(*row, std::move(*key));
        return true;
    }
    qint64 add(const QString& journalName, const QString& date, const QString& time,
               const QString& text)
    {
        return store().insertEntry(journal(journalName), date, time, text);
    }
    // The entry of that journal, date and time.
    qint64 entryAt(const QString& journalName, const QString& date, const QString& time)
    {
        qint64 found = 0;
        store().forEachEntryOfDate(journal(journalName), date, [&](const EntryRow& row) {
            if (row.time == time)
                found = row.entryId;
            return found == 0;
        });
        return found;
    }
    void edit(const QString& journalName, const QString& date, const QString& time,
              const QString& text)
    {
        store().updateEntry(entryAt(journalName, date, time), journal(journalName), time, text);
    }

    // Every journal and entry as "journal|date|time|text", sorted; journals
    // with keys are read with the passwords given, others as "locked".
    QStringList content(const std::map<QString, QString>& passwords = {})
    {
        close();
        QStringList lines;
        std::vector<JournalRow> journals;
        store().forEachJournal([&](const JournalRow& row) {
            journals.push_back(row);
            return true;
        });
        for (const JournalRow& journal : journals) {
            lines << journal.name;
            if (journal.hasKeys()) {
                const auto password = passwords.find(journal.name);
                if (password == passwords.end() || !unlock(journal.name, password->second)) {
                    lines << journal.name + QStringLiteral("|locked");
                    continue;
                }
            }
            try {
                store().forEachEntry(journal.id, [&](const EntryRow& row) {
                    lines << journal.name + u'|' + row.date + u'|' + row.time + u'|' + row.entry;
                    return true;
                });
            } catch (const StoreError& failure) {
                lines << journal.name + u"|unreadable: " + failure.description();
            }
            store().forgetKey();
        }
        close();
        lines.sort();
        return lines;
    }

    // `tune` sets the engine's test knobs before it syncs.
    SyncEngine::Outcome sync(SyncTarget& target, const JournalCrypto::SecretBytes& key,
                             const std::function<void(SyncEngine&)>& tune = {})
    {
        SyncEngine engine(m_path, target, key.copy());
        if (tune)
            tune(engine);
        return engine.syncNow();
    }

private:
    QString m_path;
    std::unique_ptr<JournalStore> m_store;
};

// Every byte of every file under a folder: what a sync tool carries.
inline QByteArray bytesUnder(const QString& folder)
{
    QByteArray all;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        all += readBytes(files.next());
    return all;
}

// The entry texts of SyncProfile::content().
inline QStringList textsOf(const QStringList& content)
{
    QStringList texts;
    for (const QString& line : content)
        if (line.count(u'|') == 3)
            texts << line.section(u'|', 3);
    return texts;
}
