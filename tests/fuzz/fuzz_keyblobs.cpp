// Key material and entry blobs from a hostile file: every reader either gives
// back exactly what was written, or refuses the blob with CryptoError. Nothing
// else is thrown, nothing is read out of bounds, and a blob that differs from
// a genuine one in any byte never authenticates.
//
// The first byte picks a blob; the second says whether the rest replaces it or
// edits a genuine one (pairs of position and value), which keeps most of its
// structure for the fuzzer to get past the header checks.
#include "core/crypto/journalcrypto.h"
#include "fuzzinput.h"

#include <QtEndian>

#include <sodium.h>

#include <array>
#include <functional>
#include <vector>

using namespace JournalCrypto;

namespace {

const QString Password = QStringLiteral("correct horse");
const QString Date = QStringLiteral("2026-12-13");
const QString Time = QStringLiteral("09:30:00");
constexpr qint64 JournalId = 7;
const QByteArray Text = QByteArrayLiteral("A text of the journal, \xc3\xa9t\xc3\xa9.");

// Genuine keys and blobs, made once: a journal whose password was changed, so
// that it has a key history and entries under both key versions.
struct Genuine {
    NewKeys first = createKeys(Password);
    NewKeys second = rotateKeys(Password, first.keys, {});
    QByteArray entryOld =
        encryptEntry(first.keys.dataKey, first.keys.version, JournalId, Date, Time, Text);
    QByteArray entryNew =
        encryptEntry(second.keys.dataKey, second.keys.version, JournalId, Date, Time, Text);
    QByteArray sealedEntry =
        sealEntry(second.keys.publicKey, second.keys.version, JournalId, Date, Time, Text);
};

const Genuine& genuine()
{
    static const Genuine blobs;
    return blobs;
}

bool sameBytes(const SecretBytes& a, const SecretBytes& b)
{
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The genuine blob with the input's edits, or the input itself.
QByteArray blobFrom(FuzzInput& input, const QByteArray& genuineBlob)
{
    if (input.byte() % 2 == 0)
        return input.restAsBytes();
    QByteArray blob = genuineBlob;
    const QByteArray edits = input.restAsBytes();
    for (qsizetype i = 0; i + 2 < edits.size(); i += 3) {
        const int position = (quint8(edits[i]) | quint8(edits[i + 1]) << 8) % (blob.size() + 1);
        if (position == blob.size())
            blob.append(edits[i + 2]);
        else
            blob[position] = edits[i + 2];
    }
    if (edits.size() % 3 == 1 && !blob.isEmpty())
        blob.chop(1 + quint8(edits.back()) % blob.size());
    return blob;
}

// The header readers: whatever they make of a blob, they throw nothing else.
void readHeader(const QByteArray& blob)
{
    entryFormOf(blob);
    try {
        keyVersionOf(blob);
    } catch (const CryptoError&) {
    }
}

void checkEntry(const QByteArray& blob, const QByteArray& genuineBlob, const SecretBytes& dataKey)
{
    readHeader(blob);
    const std::optional<QByteArray> text = decryptEntry(dataKey, JournalId, Date, Time, blob);
    fuzzCheck(!text || (blob == genuineBlob && *text == Text),
              QStringLiteral("an altered entry opened"));
    fuzzCheck(authenticatesEntry(dataKey, JournalId, Date, Time, blob) == text.has_value(),
              QStringLiteral("authenticatesEntry and decryptEntry disagree"));
    std::string out = "kept";
    const bool appended = appendDecryptedEntry(dataKey, JournalId, Date, Time, blob, out);
    fuzzCheck(appended == text.has_value(),
              QStringLiteral("appendDecryptedEntry and decryptEntry disagree"));
    fuzzCheck(appended || out == "kept", QStringLiteral("a refused entry changed the buffer"));
}

void checkSealedEntry(const QByteArray& blob)
{
    const Genuine& g = genuine();
    readHeader(blob);
    const std::optional<QByteArray> text = openSealedEntry(
        g.second.keys.secretKey, g.second.keys.publicKey, JournalId, Date, Time, blob);
    fuzzCheck(!text || (blob == g.sealedEntry && *text == Text),
              QStringLiteral("an altered sealed entry opened"));
}

void checkSecretKeyWrap(const QByteArray& wrap)
{
    const Genuine& g = genuine();
    const SecretKeyCheck check =
        unwrapSecretKey(g.second.keys.dataKey, wrap, g.second.stored.publicKey);
    fuzzCheck(wrap == g.second.stored.secretKeyWrap,
              QStringLiteral("an altered secret key wrap opened"));
    fuzzCheck(sameBytes(check.secretKey, g.second.keys.secretKey) && check.publicKeyMatches,
              QStringLiteral("the genuine secret key wrap gave another key"));
}

void checkKeyHistory(const QByteArray& history)
{
    const Genuine& g = genuine();
    currentKeyVersion(history);
    const std::vector<KeySet> older = unwrapKeyHistory(g.second.keys.dataKey, history);
    if (history.isEmpty()) {
        fuzzCheck(older.empty(), QStringLiteral("an empty history gave keys"));
        return;
    }
    fuzzCheck(history == g.second.stored.keyHistory,
              QStringLiteral("an altered key history opened"));
    fuzzCheck(older.size() == 1 && sameBytes(older[0].dataKey, g.first.keys.dataKey),
              QStringLiteral("the genuine key history gave other keys"));
}

void checkRecoveryWrap(const QByteArray& wrap)
{
    const Genuine& g = genuine();
    const std::optional<SecretBytes> dataKey = unwrapWithRecoveryKey(wrap, g.second.recoveryKey);
    fuzzCheck(
        !dataKey
            || (wrap == g.second.stored.recoveryWrap && sameBytes(*dataKey, g.second.keys.dataKey)),
        QStringLiteral("an altered recovery wrap opened"));
}

// A password wrap names its own Argon2 cost. One outside the limits must be
// refused before any hashing; one inside them is only tried when it is cheap,
// to keep the fuzzer fast.
void checkPasswordWrap(const QByteArray& wrap)
{
    constexpr qsizetype OpsAt = 3, MemAt = 7, CostEnd = 15;
    if (wrap.size() >= CostEnd && wrap[0] == char(0xFA)) {
        const quint32 ops = qFromLittleEndian<quint32>(wrap.constData() + OpsAt);
        const quint64 mem = qFromLittleEndian<quint64>(wrap.constData() + MemAt);
        const bool withinLimits = ops >= 1 && ops <= 16 && mem >= 8192 && mem <= (quint64(1) << 30);
        if (withinLimits && (ops > 2 || mem > (quint64(1) << 20)))
            return;
    }
    const Genuine& g = genuine();
    const std::optional<SecretBytes> dataKey = unwrapWithPassword(wrap, Password);
    fuzzCheck(!dataKey || sameBytes(*dataKey, g.second.keys.dataKey),
              QStringLiteral("an altered password wrap gave another key"));
}

void checkBlob(FuzzInput& input)
{
    const Genuine& g = genuine();
    switch (input.byte() % 7) {
    case 0:
        return checkEntry(blobFrom(input, g.entryNew), g.entryNew, g.second.keys.dataKey);
    case 1:
        return checkEntry(blobFrom(input, g.entryOld), g.entryOld, g.first.keys.dataKey);
    case 2:
        return checkSealedEntry(blobFrom(input, g.sealedEntry));
    case 3:
        return checkSecretKeyWrap(blobFrom(input, g.second.stored.secretKeyWrap));
    case 4:
        return checkKeyHistory(blobFrom(input, g.second.stored.keyHistory));
    case 5:
        return checkRecoveryWrap(blobFrom(input, g.second.stored.recoveryWrap));
    default:
        return checkPasswordWrap(blobFrom(input, g.second.stored.passwordWrap));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    try {
        checkBlob(input);
    } catch (const CryptoError&) {
        // A refused blob: what the reader must do with one it cannot trust.
    }
    return 0;
}
