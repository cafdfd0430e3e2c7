#pragma once

#include "core/sync/changepack.h"
#include "core/sync/synccontext.h"
#include "core/sync/synctarget.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <set>
#include <utility>
#include <vector>

// Where packs lie on the target and how they move: the vault's folder with a
// folder a device, the packs listed by number, read and opened, uploaded and
// confirmed, removed.

// A pack as read from the target, opened and decoded.
struct OpenedPack {
    enum class Result { Ready, Arriving, Unsealed, Damaged };
    Result result = Result::Damaged;
    PackKind kind = PackKind::Changes;
    ChangePack::Body body;
    ChangePack::Progress progress;
    bool firstSnapshotPart = false;
};

// Another file writes under this device's id: a pack of this id, sealed under
// the vault's key, that this file did not write.
struct TwinPackFound {
    QString path; // relative to the target
    quint64 sequence = 0; // where the two files parted, at the latest
};

// Touches neither the file nor the target: it runs on a thread of its own.
OpenedPack openPack(const JournalCrypto::SecretBytes& vaultKey, const PackAddress& address,
                    const QByteArray& bytes);

class PackTransport {
public:
    explicit PackTransport(SyncContext& context);

    QString vaultFolder() const;
    QString deviceFolder(const SyncId& device) const;
    QString packPath(const SyncId& device, quint64 sequence) const;
    // Any file of a device's folder, by its name.
    QString filePath(const SyncId& device, const QString& name) const;

    // The other devices with a folder in the vault.
    std::vector<SyncId> otherDevices();
    // The numbers of the packs in a device's folder.
    std::set<quint64> packsOf(const SyncId& device);
    // What a device's folder holds: its packs and sync tools' conflict copies
    // of them.
    std::vector<SyncTarget::File> filesOf(const SyncId& device);
    // The folders whose changes mean packs arrived.
    QStringList watchedFolders();

    QByteArray read(const SyncId& device, quint64 sequence);
    // A file of a device's folder, by name.
    QByteArray readFile(const SyncId& device, const QString& name);
    void removeFile(const SyncId& device, const QString& name);
    OpenedPack readOpened(const SyncId& device, quint64 sequence);
    // This device's pack, written once under its number. Throws
    // TwinPackFound when another file wrote a pack under that number.
    void upload(quint64 sequence, const QByteArray& bytes);
    void remove(const SyncId& device, quint64 sequence);
    // Of this device's packs uploaded (numbers and sizes), those the target
    // lists with their size.
    std::vector<quint64> confirmed(const std::vector<std::pair<quint64, qint64>>& uploaded);

private:
    SyncContext& m_context;
};
