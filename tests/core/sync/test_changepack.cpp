/*
 * Tests ChangePack, which carries entry and journal versions between devices. A body is encoded,
 * sealed under a key to an address of two ids and a sequence number, inspected from its plain
 * header without the key, then opened and decoded. The helpers build one fixed entry version and
 * one fixed address, so only the text changes between packs. packOfFrame builds a compressed pack
 * by hand in the format byte seal no longer writes. The data-driven slots cover size buckets,
 * packs still arriving versus damaged, sealing to an address and a key, and hostile bodies.
 */
#include "core/sync/changepack.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <QTest>

#include <zstd.h>

#include <cstring>

using namespace Qt::StringLiterals;
using JournalCrypto::SecretBytes;

namespace {

// Fills every byte of the id with one character, so each letter gives a fixed, distinct id.
// nothingReadableOnTheTarget searches for a run of 16 such bytes.
SyncId idOf(char name)
{
    SyncId id;
    id.bytes.fill(static_cast<unsigned char>(name));
    return id;
}

// The one address pack() seals to and most opens expect; its sequence is 7.
const PackAddress kAddress{idOf('v'), idOf('d'), 7};

// Every field is fixed except the text: device d has counter 3 and device x has counter 1. Decoded
// versions can then be compared whole with ==.
EntryVersion versionWith(const QByteArray& text)
{
    EntryVersion version;
    version.entryId = idOf('e');
    version.journalId = idOf('j');
    version.author = idOf('d');
    version.vector.setCounter(idOf('d'), 3);
    version.vector.setCounter(idOf('x'), 1);
    version.isoDate = u"2024-05-01"_s;
    version.isoTime = u"09:30:00"_s;
    version.binding = QByteArray(32, 'b');
    version.text = text;
    return version;
}

QByteArray zstdFrame(const QByteArray& body)
{
    // ZSTD_compressBound gives the worst-case output size. The buffer is made that large, then cut
    // to the length ZSTD_compress returns, at level 1.
    QByteArray frame(qsizetype(ZSTD_compressBound(std::size_t(body.size()))), Qt::Uninitialized);
    frame.truncate(qsizetype(ZSTD_compress(frame.data(), std::size_t(frame.size()),
                                           body.constData(), std::size_t(body.size()), 1)));
    return frame;
}

// Bytes as ciphertext is: no compression makes them smaller.
QByteArray incompressible(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Seed 7 makes these bytes the same on every run, so the size rows are repeatable.
    QRandomGenerator generator(7);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

} // namespace

// Lets ChangePack::State be a QTest data column.
Q_DECLARE_METATYPE(ChangePack::State)

class TestChangePack : public QObject {
    Q_OBJECT

    SecretBytes m_key = SecretBytes::random(32);

    QByteArray pack(const QByteArray& text) const
    {
        // Seals one version with the given text as a Changes pack at kAddress.
        return ChangePack::seal(m_key, kAddress, PackKind::Changes,
                                ChangePack::encodeEntries({versionWith(text)}));
    }

    // A 4 KiB pack whose sealed body is `frame`, as someone who holds the vault
    // key could write it.
    QByteArray packOfFrame(const QByteArray& frame) const
    {
        // Borrows a real header and changes its format byte from the 1 that seal writes to 2, the
        // value this test pairs with a compressed body.
        QByteArray header = pack("x").first(ChangePack::HeaderBytes);
        header[4] = '\2';
        // Sized so that header and ciphertext total exactly 4096 bytes. The plain part holds a
        // 4-byte little-endian frame length, the frame itself, then zero padding.
        QByteArray plain(4096 - ChangePack::HeaderBytes - JournalCrypto::MessageOverhead, '\0');
        qToLittleEndian(quint32(frame.size()), plain.data());
        std::memcpy(plain.data() + 4, frame.constData(), std::size_t(frame.size()));
        return header + JournalCrypto::encryptMessage(m_key, plain, header);
    }

private slots:
    void roundTrip()
    {
        EntryVersion deleted = versionWith({});
        deleted.deleted = true;
        const std::vector<EntryVersion> versions{versionWith("Dear diary"), deleted};
        const QByteArray sealed = ChangePack::seal(m_key, kAddress, PackKind::Changes,
                                                   ChangePack::encodeEntries(versions));
        // inspect reads only the plain header and length, so it needs no key.
        const ChangePack::Inspection seen = ChangePack::inspect(sealed);
        QCOMPARE(seen.state, ChangePack::State::Complete);
        QCOMPARE(seen.address, kAddress);
        QCOMPARE(seen.kind, PackKind::Changes);
        // open returns an empty optional when it refuses a pack, which the later slots rely on.
        const std::optional<QByteArray> body = ChangePack::open(m_key, kAddress, sealed);
        QVERIFY(body);
        QCOMPARE(ChangePack::decodeEntries(*body), versions);
    }

    // Journals and entries in one body; the sizes packs are filled by are
    // the sizes written.
    void bodyOfJournalsAndEntries()
    {
        JournalVersion journal;
        journal.journalId = SyncId::random();
        journal.author = SyncId::random();
        journal.vector.bump(journal.author);
        journal.name = QStringLiteral("Journal \u00e9t\u00e9");
        journal.password = QStringLiteral("$quillvane$keys");
        journal.keys = {"wrap", QByteArray(32, 'k'), "secret", "recovery", {}, "handed over"};
        JournalVersion removed = journal;
        removed.deleted = true;
        // A removed journal keeps its ids and keys but loses its name.
        removed.name.clear();
        const ChangePack::Body body{{journal, removed}, {versionWith("Dear diary")}};
        const QByteArray bytes = ChangePack::encodeBody(body);
        const ChangePack::Body decoded = ChangePack::decodeBody(bytes);
        QVERIFY(decoded.journals == body.journals);
        QCOMPARE(decoded.entries, body.entries);
        // The encodedSize of each part adds up to the encoded body, so packs can be filled by size
        // without encoding first.
        QCOMPARE(ChangePack::encodedSize(journal) + ChangePack::encodedSize(removed)
                     + ChangePack::encodedSize(body.entries[0]),
                 bytes.size());
        // A journal after an entry is not a body this program writes.
        const QByteArray journalsAfterEntries = ChangePack::encodeEntries(body.entries)
            + bytes.first(bytes.size() - ChangePack::encodedSize(body.entries[0]));
        // The bytes are the entry's encoding followed by both journals' encodings, which are the
        // body without its trailing entry.
        QVERIFY_THROWS_EXCEPTION(PackError, ChangePack::decodeBody(journalsAfterEntries));
    }

    // A pack's size and header tell prose from ciphertext (the texts of a
    // journal with a password) no more than by its length: nothing goes
    // compressed.
    void proseAndCiphertextLookAlike_data()
    {
        QTest::addColumn<QByteArray>("text");
        // The 34-byte sentence × 3000 = 102000 bytes compresses very well. The ciphertext row has
        // the same length but does not compress at all.
        const QByteArray prose = QByteArray("Rain all day; read by the window. ").repeated(3000);
        QTest::newRow("prose") << prose;
        QTest::newRow("ciphertext") << incompressible(int(prose.size()));
    }
    void proseAndCiphertextLookAlike()
    {
        QFETCH(QByteArray, text);
        const QByteArray sealed = pack(text);
        // Both texts land in the 256 KiB bucket, so neither the pack size nor the header gives the
        // kind of text away.
        QCOMPARE(sealed.size(), 256 * 1024);
        QCOMPARE(sealed.at(4), '\1'); // the format, in the plain header
        QVERIFY(!ChangePack::inspect(sealed).compressed);
        const std::optional<QByteArray> body = ChangePack::open(m_key, kAddress, sealed);
        QVERIFY(body);
        QCOMPARE(ChangePack::decodeEntries(*body), std::vector<EntryVersion>{versionWith(text)});
    }

    // Packs of earlier versions, compressed, are still read. A frame that
    // authenticates is still checked: it may not grow past the
    // largest body, nor be cut short.
    void framesThatDoNotDecompressAreDamage_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("damaged");
        const QByteArray body = ChangePack::encodeEntries({versionWith("Dear diary")});
        QTest::newRow("sound") << zstdFrame(body) << false;
        // The 'z' bytes compress to a tiny frame that fits the 4 KiB pack, but it unpacks to more
        // than the largest body.
        QTest::newRow("larger than a body")
            << zstdFrame(QByteArray(ChangePack::maxBodyBytes() + 1, 'z')) << true;
        // Drops the last 4 bytes of an otherwise sound frame.
        QTest::newRow("cut short") << zstdFrame(body).chopped(4) << true;
        QTest::newRow("not a frame") << QByteArray("Dear diary") << true;
    }
    void framesThatDoNotDecompressAreDamage()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, damaged);
        const QByteArray sealed = packOfFrame(frame);
        // Damage inside an authentic pack throws PackError, unlike a wrong key or address, where
        // open returns empty.
        if (damaged)
            QVERIFY_THROWS_EXCEPTION(PackError, ChangePack::open(m_key, kAddress, sealed));
        else
            QCOMPARE(ChangePack::decodeEntries(*ChangePack::open(m_key, kAddress, sealed)),
                     std::vector<EntryVersion>{versionWith("Dear diary")});
    }

    // The target sees a few sizes only, never a text's length.
    void sizesAreBuckets_data()
    {
        QTest::addColumn<int>("textBytes");
        QTest::addColumn<int>("packBytes");
        // The buckets are 4096, 16384, 256 KiB, 2, 4, 8 and 16 MiB. 3000 bytes of text still fit
        // 4096 with the overhead, while 4000 do not and jump to 16384.
        QTest::newRow("empty") << 0 << 4096;
        QTest::newRow("a line") << 40 << 4096;
        QTest::newRow("a longer entry") << 3000 << 4096;
        QTest::newRow("past 4 KiB") << 4000 << 16384;
        QTest::newRow("100 KiB") << 100 * 1024 << 256 * 1024;
        QTest::newRow("1.5 MiB") << (3 << 19) << (2 << 20);
        QTest::newRow("3 MiB") << (3 << 20) << (4 << 20);
        QTest::newRow("6 MiB, alone") << (6 << 20) << (8 << 20);
        QTest::newRow("15 MiB, alone") << (15 << 20) << (16 << 20);
    }
    void sizesAreBuckets()
    {
        QFETCH(int, textBytes);
        QFETCH(int, packBytes);
        QCOMPARE(pack(incompressible(textBytes)).size(), packBytes);
    }

    void tooBigIsRefused()
    {
        // A 16 MiB text plus overhead fits no bucket, so seal throws.
        QVERIFY_THROWS_EXCEPTION(PackError, pack(QByteArray(16 << 20, 'x')));
        // bucketFor maps a body size to a pack size, or to -1 when nothing fits. The largest
        // shared body fills MaxBytes, and a lone body may go up to LargestBytes.
        QCOMPARE(ChangePack::bucketFor(ChangePack::maxBodyBytes()), ChangePack::MaxBytes);
        QCOMPARE(ChangePack::bucketFor(ChangePack::maxLoneBodyBytes()), ChangePack::LargestBytes);
        QCOMPARE(ChangePack::bucketFor(ChangePack::maxLoneBodyBytes() + 1), -1);
    }

    // A reader tells a pack still arriving from a damaged one.
    void arrivingOrDamaged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<ChangePack::State>("state");
        const QByteArray whole = pack("Dear diary");
        QTest::newRow("whole") << whole << ChangePack::State::Complete;
        // Any prefix of a whole pack, even an empty one, counts as still arriving. Only extra
        // bytes or a header no pack has make it Damaged.
        QTest::newRow("empty") << QByteArray() << ChangePack::State::Arriving;
        QTest::newRow("part of the header") << whole.first(30) << ChangePack::State::Arriving;
        QTest::newRow("header only") << whole.first(64) << ChangePack::State::Arriving;
        QTest::newRow("one byte short") << whole.chopped(1) << ChangePack::State::Arriving;
        QTest::newRow("one byte more") << whole + 'x' << ChangePack::State::Damaged;
        QTest::newRow("not a pack")
            << QByteArray("<html>not found</html>") << ChangePack::State::Damaged;
        QByteArray huge = whole;
        huge[15] = char(0x7f); // a length past the largest pack
        QTest::newRow("declared too long") << huge << ChangePack::State::Damaged;
        QByteArray kind = whole;
        // Byte 5 is set to a kind value no pack uses.
        kind[5] = char(9);
        QTest::newRow("unknown kind") << kind << ChangePack::State::Damaged;
    }
    void arrivingOrDamaged()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(ChangePack::State, state);
        QCOMPARE(ChangePack::inspect(bytes).state, state);
        // open returns empty rather than throwing for every input that is not complete; an
        // exception here would fail the slot.
        if (state != ChangePack::State::Complete)
            QVERIFY(!ChangePack::open(m_key, kAddress, bytes));
    }

    // Complete but not authentic: never applied.
    void sealedToItsPlace_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("sequence");
        QTest::addColumn<bool>("otherKey");
        const QByteArray whole = pack("Dear diary");
        QByteArray flipped = whole;
        // Flips the lowest bit of one byte of the sealed pack.
        flipped[200] = char(flipped[200] ^ 1);
        QTest::newRow("a bit flipped") << flipped << 7 << false;
        QByteArray renumbered = whole;
        // The header and the expected sequence both say 8, yet the pack must still be refused,
        // because it was sealed as 7.
        renumbered[48] = char(8);
        QTest::newRow("renumbered") << renumbered << 8 << false;
        QByteArray moved = whole;
        moved[32] = 'z';
        QTest::newRow("another device's folder") << moved << 7 << false;
        QTest::newRow("another vault's key") << whole << 7 << true;
        QTest::newRow("expected elsewhere") << whole << 6 << false;
    }
    void sealedToItsPlace()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, sequence);
        QFETCH(bool, otherKey);
        // Starts from the address the header claims, then sets the sequence the row expects.
        PackAddress expected = ChangePack::inspect(bytes).address;
        expected.sequence = quint64(sequence);
        const SecretBytes other = SecretBytes::random(32);
        QVERIFY(!ChangePack::open(otherKey ? other : m_key, expected, bytes));
    }

    // The target learns sizes and times; never a text, date or binding.
    void nothingReadableOnTheTarget()
    {
        const QByteArray sealed = pack("Secret harbour words");
        // Looks for a prefix of the text, the date, the time, runs of the entry and journal id
        // bytes, and part of the binding.
        for (const QByteArray& plain :
             {QByteArray("Secret harbour"), QByteArray("2024-05-01"), QByteArray("09:30:00"),
              QByteArray(16, 'e'), QByteArray(16, 'j'), QByteArray(8, 'b')})
            QVERIFY2(!sealed.contains(plain), plain.constData());
    }

    void hostileBodiesAreDamage_data()
    {
        QTest::addColumn<QByteArray>("body");
        const QByteArray good = ChangePack::encodeEntries({versionWith("text")});
        // A body of the single byte 0x02, which no known record starts with.
        QTest::newRow("unknown record") << QByteArray("\x02", 1);
        QTest::newRow("cut short") << good.chopped(1);
        // One trailing byte after a sound body.
        QTest::newRow("one byte more") << good + '\x01';
        QByteArray devices = good;
        devices[49] = char(0xff); // the vector's device count
        // A count this large must throw rather than make the reader allocate for that many
        // devices.
        devices[50] = char(0xff);
        QTest::newRow("a huge vector") << devices;
        QByteArray length = good;
        // A length byte near the end makes the text run past the end of the body.
        length[length.size() - 5] = char(0x7f); // the text's length
        QTest::newRow("text past the end") << length;
    }
    void hostileBodiesAreDamage()
    {
        QFETCH(QByteArray, body);
        // Every hostile body must throw PackError rather than decode.
        QVERIFY_THROWS_EXCEPTION(PackError, ChangePack::decodeEntries(body));
    }
};

QTEST_GUILESS_MAIN(TestChangePack)
#include "test_changepack.moc"
