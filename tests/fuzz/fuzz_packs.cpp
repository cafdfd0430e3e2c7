// Packs from a target someone else can write to: the plain header read
// without a key, a pack opened with the vault key (raw, or a genuine pack with
// the input's edits), and a body decoded. Only PackError is thrown; a pack that
// differs from a genuine one in any byte never opens; whatever decodes encodes
// back to the same bytes.
#include "core/sync/changepack.h"
#include "fuzzinput.h"

namespace {

const PackAddress kAddress{SyncId::derived("fuzz", "vault"), SyncId::derived("fuzz", "device"), 7};

struct Genuine {
    JournalCrypto::SecretBytes key{32};
    QByteArray pack;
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    switch (input.byte() % 3) {
    case 0:
        checkBody(input.restAsBytes());
        break;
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
