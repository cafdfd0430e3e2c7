/*
 * Maps a vault and device to paths on the sync target: a root folder, the vault's hex id, the
 * device's hex id, then numbered .qvp packs. Packs move through the context's target: devices and
 * pack numbers are listed, packs read and opened, uploaded with recovery when the name is taken,
 * removed, and uploads confirmed by listed size. openPack works only on the key, address and bytes
 * given. It sorts a pack as arriving, unsealed, damaged or ready.
 */
#include "core/sync/packtransport.h"

#include "core/sync/synctarget.h"

#include <map>
#include <optional>

PackTransport::PackTransport(SyncContext& context)
    : m_context(context)
{
}

QString PackTransport::vaultFolder() const
{
    return u"quillvane/" + m_context.settings.vault.hex();
}

QString PackTransport::deviceFolder(const SyncId& device) const
{
    return vaultFolder() + u'/' + device.hex();
}

QString PackTransport::filePath(const SyncId& device, const QString& name) const
{
    return deviceFolder(device) + u'/' + name;
}

QString PackTransport::packPath(const SyncId& device, quint64 sequence) const
{
    // Sequence 42 of a device becomes "<device folder>/42.qvp".
    return filePath(device, QString::number(sequence) + u".qvp");
}

// The other devices with a folder in the vault.
std::vector<SyncId> PackTransport::otherDevices()
{
    std::vector<SyncId> devices;
    for (const SyncTarget::File& folder : m_context.target.list(vaultFolder())) {
        // A name is decoded from hex and encoded again. Only folders whose names survive the round
        // trip, and are not this device's, count.
        const SyncId device = SyncId::fromBytes(QByteArray::fromHex(folder.name.toLatin1()));
        if (folder.isFolder && folder.name == device.hex()
            && !(device == m_context.settings.device))
            devices.push_back(device);
    }
    return devices;
}

// The numbers of the packs in a device's folder.
std::set<quint64> PackTransport::packsOf(const SyncId& device)
{
    std::set<quint64> sequences;
    for (const SyncTarget::File& file : filesOf(device))
        if (const std::optional<quint64> sequence = SyncTarget::packSequenceOf(file.name))
            sequences.insert(*sequence);
    return sequences;
}

std::vector<SyncTarget::File> PackTransport::filesOf(const SyncId& device)
{
    return m_context.target.list(deviceFolder(device));
}

QStringList PackTransport::watchedFolders()
{
    // This computer's own folder changes only by its own uploads.
    QStringList folders{vaultFolder()};
    // Each other device's folder is watched as well, since packs arrive inside it, not in the
    // vault folder.
    for (const SyncId& device : otherDevices())
        folders << deviceFolder(device);
    return folders;
}

QByteArray PackTransport::read(const SyncId& device, quint64 sequence)
{
    return m_context.target.read(packPath(device, sequence));
}

QByteArray PackTransport::readFile(const SyncId& device, const QString& name)
{
    return m_context.target.read(filePath(device, name));
}

void PackTransport::removeFile(const SyncId& device, const QString& name)
{
    m_context.target.remove(filePath(device, name));
}

OpenedPack PackTransport::readOpened(const SyncId& device, quint64 sequence)
{
    // The pack is opened against the address it was read from: vault, device and number.
    return openPack(m_context.vaultKey, PackAddress{m_context.settings.vault, device, sequence},
                    read(device, sequence));
}

void PackTransport::upload(quint64 sequence, const QByteArray& bytes)
{
    const SyncId& own = m_context.settings.device;
    const QString path = packPath(own, sequence);
    try {
        m_context.target.writeNew(path, bytes);
    } catch (const TargetError&) {
        // Sent before, and the file did not learn it: the same bytes are
        // there. A pack of this device's that this file did not write is a
        // twin's; anything else there is no pack, and goes. A write refused
        // for another reason (a full or read-only target, for one) is a
        // problem the sync reports in the words of the write.
        std::optional<QByteArray> there;
        // A failed read is swallowed so that the write's own error is the one rethrown just below.
        try {
            there = m_context.target.read(path);
        } catch (const TargetError&) {
        }
        if (!there)
            throw;
        // Identical bytes mean an earlier upload already landed, so there is nothing left to do.
        if (*there == bytes)
            return;
        const OpenedPack found = openPack(
            m_context.vaultKey, PackAddress{m_context.settings.vault, own, sequence}, *there);
        if (found.result == OpenedPack::Result::Ready)
            throw TwinPackFound{path, sequence};
        // A pack still being written is left alone, and the write error stands.
        if (found.result == OpenedPack::Result::Arriving)
            throw;
        // Bytes that are unsealed or damaged are no pack of this vault, so they are replaced.
        m_context.target.remove(path);
        m_context.target.writeNew(path, bytes);
    }
}

void PackTransport::remove(const SyncId& device, quint64 sequence)
{
    m_context.target.remove(packPath(device, sequence));
}

OpenedPack openPack(const JournalCrypto::SecretBytes& vaultKey, const PackAddress& address,
                    const QByteArray& bytes)
{
    // The result starts as Damaged, which a PackError leaves in place. Ready is set only after the
    // body is decoded.
    OpenedPack opened;
    const ChangePack::Inspection seen = ChangePack::inspect(bytes);
    if (seen.state == ChangePack::State::Arriving) {
        opened.result = OpenedPack::Result::Arriving;
        return opened;
    }
    try {
        const std::optional<QByteArray> plain = seen.state == ChangePack::State::Complete
            ? ChangePack::open(vaultKey, address, bytes)
            : std::nullopt;
        // Bytes in any state other than Complete or Arriving are not opened and count as unsealed,
        // as do bytes that fail to open.
        if (!plain) {
            opened.result = OpenedPack::Result::Unsealed;
            return opened;
        }
        opened.kind = seen.kind;
        if (seen.kind == PackKind::Changes)
            opened.body = ChangePack::decodeBody(*plain);
        else if (seen.kind == PackKind::Snapshot) {
            ChangePack::SnapshotPart part = ChangePack::decodeSnapshotPart(*plain);
            opened.body = std::move(part.body);
            opened.firstSnapshotPart = part.first;
        } else
            opened.progress = ChangePack::decodeProgress(*plain);
    } catch (const PackError&) {
        return opened;
    }
    opened.result = OpenedPack::Result::Ready;
    return opened;
}

std::vector<quint64> PackTransport::confirmed(
    const std::vector<std::pair<quint64, qint64>>& uploaded)
{
    std::map<quint64, qint64> listed;
    for (const SyncTarget::File& file :
         m_context.target.list(deviceFolder(m_context.settings.device)))
        if (const std::optional<quint64> sequence = SyncTarget::packSequenceOf(file.name))
            listed[*sequence] = file.size;
    std::vector<quint64> confirmed;
    for (const auto& [sequence, size] : uploaded) {
        const auto found = listed.find(sequence);
        // A pack missing from the listing, or listed at another size (a partial write, say), stays
        // unconfirmed.
        if (found != listed.end() && found->second == size)
            confirmed.push_back(sequence);
    }
    return confirmed;
}
