/*
 * Builds and reads change packs: a 64-byte plain header, then a sealed part holding a 4-byte body
 * length, the body and zero padding, so that each pack seal makes is one of the bucket sizes. seal
 * lays out the header and plaintext in one buffer and has JournalCrypto seal it, with the header
 * as additional data. inspect reads the header alone to tell arriving, complete and damaged files,
 * and open checks the address, decrypts and cuts the body out by its length. Bodies are written
 * with Writer and read with Reader, strictly: the decoders reject any second encoding of the same
 * data and throw PackError through failDamaged.
 */
#include "core/sync/changepack.h"

#include <QScopeGuard>
#include <QtEndian>

#include <zstd.h>

#include <array>
#include <cstring>
#include <optional>

namespace ChangePack {

namespace {

// Compared before format and kind; a file shorter than a header whose first bytes match this is
// taken as still arriving.
constexpr char kMagic[4] = {'Q', 'V', 'P', '1'};
// The body sealed as it is. Packs of earlier versions may hold it as one zstd
// frame, which the plain header told; new packs are never compressed, since a
// body of texts of a journal with a password (ciphertext) would not shrink and
// its pack's size would tell it from one of plain texts.
constexpr quint8 kPlainFormat = 1;
// open still decompresses a body of this format, bounded by maxBodyBytes; seal never writes it.
constexpr quint8 kCompressedFormat = 2;
// Whole pack sizes: what the target sees of a pack's content.
constexpr std::array<qsizetype, 9> kBuckets{qsizetype(4) << 10,
                                            qsizetype(16) << 10,
                                            qsizetype(64) << 10,
                                            qsizetype(256) << 10,
                                            qsizetype(1) << 20,
                                            qsizetype(2) << 20,
                                            MaxBytes,
                                            qsizetype(8) << 20,
                                            LargestBytes};
// The body's length before it, inside the sealed part.
constexpr qsizetype kLengthBytes = 4;
// The tag takes the last bytes of the sealed part; seal places the plaintext MessageOverhead −
// kTagBytes bytes in, leaving room in front for what the sealing writes before it.
constexpr qsizetype kTagBytes = 16;
// Everything a pack adds besides its header and body: the sealing's overhead plus the length word.
constexpr qsizetype kSealedOverhead = JournalCrypto::MessageOverhead + kLengthBytes;
// Caps a vector's or a progress list's device count before any device is read.
constexpr quint32 kMaxVectorDevices = 1 << 16;

// Every format check shares this one message.
[[noreturn]] void failDamaged()
{
    throw PackError(QStringLiteral("A change pack is damaged."));
}

// Layout: magic at 0, format at 4, kind at 5, bytes 6–7 zero, an 8-byte length at 8, the vault id
// at 16, the device id at 32 and an 8-byte sequence at 48, the rest zero; inspect reads the same
// offsets.
QByteArray headerOf(const PackAddress& address, quint8 format, PackKind kind, qsizetype length)
{
    QByteArray header(HeaderBytes, '\0');
    char* out = header.data();
    std::memcpy(out, kMagic, sizeof kMagic);
    out[4] = char(format);
    out[5] = char(kind);
    qToLittleEndian(quint64(length), out + 8);
    std::memcpy(out + 16, address.vault.bytes.data(), SyncId::Bytes);
    std::memcpy(out + 32, address.device.bytes.data(), SyncId::Bytes);
    qToLittleEndian(address.sequence, out + 48);
    return header;
}

// Appends to a body.
class Writer {
public:
    // Reserving the expected size up front is what lets encodeBody fill a large body without
    // regrowing.
    explicit Writer(qsizetype expected = 0) { m_bytes.reserve(expected); }
    void u8(quint8 value) { m_bytes.append(char(value)); }
    void u32(quint32 value)
    {
        char bytes[4];
        qToLittleEndian(value, bytes);
        m_bytes.append(bytes, sizeof bytes);
    }
    void u64(quint64 value)
    {
        char bytes[8];
        qToLittleEndian(value, bytes);
        m_bytes.append(bytes, sizeof bytes);
    }
    void id(const SyncId& id) { m_bytes.append(id.view()); }
    void bytes(QByteArrayView value)
    {
        // Each byte string gets a 4-byte little-endian length first; encodedSize counts those 4
        // bytes.
        u32(quint32(value.size()));
        m_bytes.append(value);
    }
    // Moves the bytes out, so the writer is left empty.
    QByteArray take() { return std::move(m_bytes); }

private:
    QByteArray m_bytes;
};

// Reads a body strictly: any read past its end is damage.
class Reader {
public:
    explicit Reader(QByteArrayView bytes)
        : m_bytes(bytes)
    {
    }
    bool atEnd() const { return m_at == m_bytes.size(); }
    QByteArrayView take(qsizetype count)
    {
        // Written as a subtraction so that m_at + count cannot overflow; a negative count is
        // damage too.
        if (count < 0 || m_bytes.size() - m_at < count)
            failDamaged();
        const QByteArrayView taken = m_bytes.sliced(m_at, count);
        m_at += count;
        return taken;
    }
    quint8 u8() { return quint8(take(1).front()); }
    quint32 u32() { return qFromLittleEndian<quint32>(take(4).data()); }
    quint64 u64() { return qFromLittleEndian<quint64>(take(8).data()); }
    SyncId id() { return SyncId::fromBytes(take(SyncId::Bytes)); }
    // The length is unsigned 32-bit, so at most 4 GiB − 1 is asked for, and take rejects anything
    // past the end.
    QByteArrayView bytes() { return take(qsizetype(u32())); }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
};

constexpr quint8 kEntryRecord = 1;
constexpr quint8 kDeletedFlag = 1;

// readVector accepts the result only if the counters come in strictly increasing device order and
// none is zero.
void writeVector(Writer& out, const VersionVector& vector)
{
    out.u32(quint32(vector.counters().size()));
    for (const auto& [device, counter] : vector.counters()) {
        out.id(device);
        out.u64(counter);
    }
}

VersionVector readVector(Reader& in)
{
    const quint32 devices = in.u32();
    if (devices > kMaxVectorDevices)
        failDamaged();
    // One form only: devices in increasing order, no count of zero.
    VersionVector vector;
    std::optional<SyncId> previous;
    for (quint32 i = 0; i < devices; ++i) {
        const SyncId device = in.id();
        const quint64 counter = in.u64();
        // With devices strictly increasing and no zero counter, each vector has one encoding:
        // devices a < b with counters 3 and 1 pass, but b before a, a twice, or a counter of 0 is
        // damage.
        if (counter == 0 || (previous && !(*previous < device)))
            failDamaged();
        previous = device;
        vector.setCounter(device, counter);
    }
    return vector;
}

// Bytes above 0x7f are rejected, so Latin-1 decoding gives the same text as ASCII, and toLatin1 in
// writeEntry gives the same bytes back.
QString readAscii(Reader& in)
{
    const QByteArrayView text = in.bytes();
    for (const char c : text)
        if (quint8(c) > 0x7f)
            failDamaged();
    return QString::fromLatin1(text);
}

} // namespace

qsizetype maxBodyBytes()
{
    // The body room in a pack of MaxBytes: that size less the header, the sealing's overhead and
    // the length word.
    return MaxBytes - HeaderBytes - kSealedOverhead;
}

qsizetype maxLoneBodyBytes()
{
    return LargestBytes - HeaderBytes - kSealedOverhead;
}

qsizetype bucketFor(qsizetype bodyBytes)
{
    // Example: a body of 5000 bytes needs 5068 + MessageOverhead bytes, which is past 4 KiB, so
    // its pack is 16 KiB. -1 means larger than LargestBytes, which seal's size check rules out
    // before it calls this.
    const qsizetype needed = HeaderBytes + kSealedOverhead + bodyBytes;
    for (const qsizetype bucket : kBuckets)
        if (needed <= bucket)
            return bucket;
    return -1;
}

namespace {

// The body a frame holds, no larger than a body may be; throws PackError.
QByteArray decompressed(QByteArrayView frame)
{
    // The frame's declared size is used only after it is bounded, so a frame cannot make this
    // allocate more than a body may hold; the count actually decompressed must then match it
    // exactly.
    const unsigned long long size =
        ZSTD_getFrameContentSize(frame.data(), std::size_t(frame.size()));
    if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR
        || size > quint64(maxBodyBytes()))
        failDamaged();
    QByteArray body(qsizetype(size), Qt::Uninitialized);
    const std::size_t written = ZSTD_decompress(body.data(), std::size_t(body.size()), frame.data(),
                                                std::size_t(frame.size()));
    if (ZSTD_isError(written) || written != size)
        failDamaged();
    return body;
}

} // namespace

QByteArray seal(const JournalCrypto::SecretBytes& vaultKey, const PackAddress& address,
                PackKind kind, QByteArrayView plainBody)
{
    // Checked first so that bucketFor below always finds a bucket.
    if (plainBody.size() > maxLoneBodyBytes())
        throw PackError(QStringLiteral("The changes do not fit in one pack."));
    const QByteArrayView body = plainBody;
    const qsizetype size = bucketFor(body.size());
    // Header, nonce, length, body and padding, and the tag, in one buffer,
    // sealed in place: a pack of 4 MiB is not copied again.
    QByteArray pack(size, Qt::Uninitialized);
    // The header records the bucket size, not the body's, and goes to the sealing as additional
    // data together with the address and kind.
    const QByteArray header = headerOf(address, kPlainFormat, kind, size);
    std::memcpy(pack.data(), header.constData(), std::size_t(HeaderBytes));
    char* sealed = pack.data() + HeaderBytes;
    char* plain = sealed + JournalCrypto::MessageOverhead - kTagBytes;
    qToLittleEndian(quint32(body.size()), plain);
    if (!body.isEmpty())
        std::memcpy(plain + kLengthBytes, body.data(), std::size_t(body.size()));
    // The plaintext size is the bucket less the header and the sealing overhead; it holds the
    // length word, the body and the padding.
    const qsizetype plainSize = size - HeaderBytes - JournalCrypto::MessageOverhead;
    // The nonce and the tag are written by the sealing; the padding is zeros.
    const qsizetype used = kLengthBytes + body.size();
    std::memset(plain + used, 0, std::size_t(plainSize - used));
    JournalCrypto::encryptMessageInPlace(vaultKey, sealed, plainSize, header);
    return pack;
}

Inspection inspect(QByteArrayView bytes)
{
    Inspection seen;
    // Example: the 2 bytes "QV" are arriving, "QX" is damaged, and an empty file is arriving.
    if (bytes.size() < HeaderBytes) {
        // A sync tool writes from the start: a short prefix of a header is a
        // pack still arriving; anything else is not a pack.
        const qsizetype compared = std::min<qsizetype>(bytes.size(), sizeof kMagic);
        const bool headerPrefix =
            compared == 0 || std::memcmp(bytes.data(), kMagic, std::size_t(compared)) == 0;
        seen.state = headerPrefix ? State::Arriving : State::Damaged;
        return seen;
    }
    const char* in = bytes.data();
    const quint8 format = quint8(in[4]);
    if (std::memcmp(in, kMagic, sizeof kMagic) != 0
        || (format != kPlainFormat && format != kCompressedFormat))
        return seen;
    seen.compressed = format == kCompressedFormat;
    const quint8 kind = quint8(in[5]);
    if (kind < quint8(PackKind::Changes) || kind > quint8(PackKind::Progress))
        return seen;
    seen.kind = PackKind(kind);
    seen.length = qFromLittleEndian<quint64>(in + 8);
    seen.address.vault = SyncId::fromBytes(bytes.sliced(16, SyncId::Bytes));
    seen.address.device = SyncId::fromBytes(bytes.sliced(32, SyncId::Bytes));
    seen.address.sequence = qFromLittleEndian<quint64>(in + 48);
    // A length below header plus overhead could not hold a length word, and no pack is larger than
    // LargestBytes. Only a file of exactly the stated length is complete; a longer one is damaged.
    if (seen.length > quint64(LargestBytes) || seen.length < quint64(HeaderBytes + kSealedOverhead))
        seen.state = State::Damaged;
    else if (quint64(bytes.size()) < seen.length)
        seen.state = State::Arriving;
    else
        seen.state = quint64(bytes.size()) == seen.length ? State::Complete : State::Damaged;
    return seen;
}

std::optional<QByteArray> open(const JournalCrypto::SecretBytes& vaultKey,
                               const PackAddress& expected, QByteArrayView bytes)
{
    const Inspection seen = inspect(bytes);
    // The address is compared before decryption, and the header is also passed as additional data,
    // so a pack under another name or sequence opens as nothing.
    if (seen.state != State::Complete || !(seen.address == expected))
        return std::nullopt;
    std::optional<QByteArray> plain = JournalCrypto::decryptMessage(
        vaultKey, bytes.sliced(HeaderBytes), bytes.first(HeaderBytes));
    if (!plain)
        return std::nullopt;
    const quint32 length = qFromLittleEndian<quint32>(plain->constData());
    // A length word larger than the plaintext after it would read past the end, so such a pack
    // opens as nothing rather than throwing.
    if (qsizetype(length) > plain->size() - kLengthBytes)
        return std::nullopt;
    // Zeroes the decrypted buffer on leaving, after the returned copy or decompressed body is
    // made, and also when decompressed throws.
    const auto wipe = qScopeGuard([&] { plain->fill('\0'); });
    return seen.compressed ? decompressed(plain->sliced(kLengthBytes, length))
                           : plain->mid(kLengthBytes, length);
}

namespace {

constexpr quint8 kJournalRecord = 2;
// A journal record followed by the key sets handed to its keys.
constexpr quint8 kJournalWithHandovers = 3;

// The field order here must match readEntry and encodedSize.
void writeEntry(Writer& out, const EntryVersion& version)
{
    out.u8(kEntryRecord);
    out.id(version.entryId);
    out.id(version.journalId);
    out.id(version.author);
    writeVector(out, version.vector);
    out.u8(version.deleted ? kDeletedFlag : 0);
    out.bytes(version.isoDate.toLatin1());
    out.bytes(version.isoTime.toLatin1());
    out.bytes(version.binding);
    out.bytes(version.text);
}

bool readDeleted(Reader& in)
{
    const quint8 flags = in.u8();
    // Only bit 0 may be set, so a deleted mark has one encoding; any other flag value is damage.
    if ((flags & ~kDeletedFlag) != 0)
        failDamaged();
    return flags == kDeletedFlag;
}

EntryVersion readEntry(Reader& in)
{
    EntryVersion version;
    version.entryId = in.id();
    version.journalId = in.id();
    version.author = in.id();
    version.vector = readVector(in);
    version.deleted = readDeleted(in);
    version.isoDate = readAscii(in);
    version.isoTime = readAscii(in);
    version.binding = in.bytes().toByteArray();
    version.text = in.bytes().toByteArray();
    return version;
}

void writeJournal(Writer& out, const JournalVersion& version)
{
    // A version with no handovers uses the plain tag and leaves the field out, which readJournal
    // enforces.
    const bool handovers = !version.keys.keyHandovers.isEmpty();
    out.u8(handovers ? kJournalWithHandovers : kJournalRecord);
    out.id(version.journalId);
    out.id(version.author);
    writeVector(out, version.vector);
    out.u8(version.deleted ? kDeletedFlag : 0);
    out.bytes(version.name.toUtf8());
    out.bytes(version.password.toUtf8());
    const JournalCrypto::StoredKeys& keys = version.keys;
    // Five key parts, each length-prefixed, in the order readJournal reads them.
    for (const QByteArray* part : {&keys.passwordWrap, &keys.publicKey, &keys.secretKeyWrap,
                                   &keys.recoveryWrap, &keys.keyHistory})
        out.bytes(*part);
    if (handovers)
        out.bytes(keys.keyHandovers);
}

QString readUtf8(Reader& in)
{
    const QByteArrayView bytes = in.bytes();
    if (!bytes.isValidUtf8())
        failDamaged();
    return QString::fromUtf8(bytes);
}

JournalVersion readJournal(Reader& in, bool withHandovers)
{
    JournalVersion version;
    version.journalId = in.id();
    version.author = in.id();
    version.vector = readVector(in);
    version.deleted = readDeleted(in);
    version.name = readUtf8(in);
    version.password = readUtf8(in);
    JournalCrypto::StoredKeys& keys = version.keys;
    for (QByteArray* part : {&keys.passwordWrap, &keys.publicKey, &keys.secretKeyWrap,
                             &keys.recoveryWrap, &keys.keyHistory})
        *part = in.bytes().toByteArray();
    if (withHandovers) {
        keys.keyHandovers = in.bytes().toByteArray();
        if (keys.keyHandovers.isEmpty())
            failDamaged(); // one form only: no handovers is the plain record
    }
    return version;
}

} // namespace

QByteArray encodeEntries(const std::vector<EntryVersion>& versions)
{
    // The same as a body with no journal records.
    return encodeBody(Body{{}, versions});
}

std::vector<EntryVersion> decodeEntries(QByteArrayView body)
{
    Body decoded = decodeBody(body);
    // A body holding journal records is damage to this reader.
    if (!decoded.journals.empty())
        failDamaged();
    return std::move(decoded.entries);
}

QByteArray encodeBody(const Body& body)
{
    // Sized once: a body of 4 MiB grown by doubling would be copied and held
    // twice over.
    qsizetype size = 0;
    // Two passes over the versions: sizes first, so that Writer reserves once. encodedSize must
    // match the writers byte for byte, or the buffer regrows.
    for (const JournalVersion& version : body.journals)
        size += encodedSize(version);
    for (const EntryVersion& version : body.entries)
        size += encodedSize(version);
    Writer out(size);
    for (const JournalVersion& version : body.journals)
        writeJournal(out, version);
    for (const EntryVersion& version : body.entries)
        writeEntry(out, version);
    return out.take();
}

Body decodeBody(QByteArrayView bytes)
{
    Reader in(bytes);
    Body body;
    while (!in.atEnd()) {
        const quint8 record = in.u8();
        const bool journal = record == kJournalRecord || record == kJournalWithHandovers;
        // A journal record after any entry falls through to damage: journals must all come first,
        // as encodeBody writes them.
        if (journal && body.entries.empty())
            body.journals.push_back(readJournal(in, record == kJournalWithHandovers));
        else if (record == kEntryRecord)
            body.entries.push_back(readEntry(in));
        else
            failDamaged();
    }
    return body;
}

QByteArray encodeSnapshotPart(bool first, const QByteArray& encodedBody)
{
    // One flag byte, 1 for the first part of a snapshot and 0 otherwise, goes before the body.
    return QByteArray(1, first ? '\1' : '\0') + encodedBody;
}

SnapshotPart decodeSnapshotPart(QByteArrayView bytes)
{
    // Empty input or a flag above 1 is damage; the rest must be a valid body, which may be empty.
    if (bytes.isEmpty() || quint8(bytes.front()) > 1)
        failDamaged();
    return {bytes.front() == '\1', decodeBody(bytes.sliced(1))};
}

QByteArray encodeProgress(const Progress& progress)
{
    Writer out;
    out.u32(quint32(progress.appliedThrough.size()));
    for (const auto& [device, through] : progress.appliedThrough) {
        out.id(device);
        out.u64(through);
    }
    out.u32(quint32(progress.removed.size()));
    for (const SyncId& device : progress.removed)
        out.id(device);
    return out.take();
}

Progress decodeProgress(QByteArrayView bytes)
{
    Progress progress;
    // Empty input is an empty report; any other input must be read exactly to its end.
    if (bytes.isEmpty())
        return progress;
    Reader in(bytes);
    const quint32 applied = in.u32();
    if (applied > kMaxVectorDevices)
        failDamaged();
    for (quint32 i = 0; i < applied; ++i) {
        const SyncId device = in.id();
        progress.appliedThrough.emplace_back(device, in.u64());
    }
    const quint32 removed = in.u32();
    if (removed > kMaxVectorDevices)
        failDamaged();
    for (quint32 i = 0; i < removed; ++i)
        progress.removed.push_back(in.id());
    // Trailing bytes after the removed list are damage.
    if (!in.atEnd())
        failDamaged();
    return progress;
}

namespace {

// One vector pair: a device id and an 8-byte counter.
constexpr qsizetype kVectorPairBytes = SyncId::Bytes + 8;

qsizetype vectorBytes(const VersionVector& vector)
{
    // Example: a vector of two devices takes 4 + 2 × (SyncId::Bytes + 8) bytes.
    return 4 + qsizetype(vector.counters().size()) * kVectorPairBytes;
}

} // namespace

qsizetype encodedSize(const EntryVersion& version)
{
    // The record tag, three ids, the vector, the deleted flag and four 4-byte length prefixes,
    // then the four strings. isoDate and isoTime count one byte per character, matching toLatin1.
    return 1 + 3 * SyncId::Bytes + vectorBytes(version.vector) + 1 + 4 * 4 + version.isoDate.size()
        + version.isoTime.size() + version.binding.size() + version.text.size();
}

qsizetype encodedSize(const JournalVersion& version)
{
    const JournalCrypto::StoredKeys& keys = version.keys;
    // Two ids and seven length prefixes (name, password and five key parts); handovers add 4 plus
    // their size only when present, as writeJournal writes them.
    return 1 + 2 * SyncId::Bytes + vectorBytes(version.vector) + 1 + 7 * 4
        + version.name.toUtf8().size() + version.password.toUtf8().size() + keys.passwordWrap.size()
        + keys.publicKey.size() + keys.secretKeyWrap.size() + keys.recoveryWrap.size()
        + keys.keyHistory.size() + (keys.keyHandovers.isEmpty() ? 0 : 4 + keys.keyHandovers.size());
}

} // namespace ChangePack
