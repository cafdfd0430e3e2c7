#include "core/crypto/journalcrypto.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtEndian>
#include <QTest>

#include <sodium.h>

using namespace JournalCrypto;

namespace {

enum class BlobKind { PasswordWrap, RecoveryWrap, SecretKeyWrap, DataKeyEntry, SealedEntry };
enum class Outcome { Opens, Refused, Damaged };

const QString Password = QStringLiteral("Corréct horse ✓");
const QString OtherPassword = QStringLiteral("Corréct horse");
const QString Date = QStringLiteral("2024-02-29");
const QString Time = QStringLiteral("23:59:07");
constexpr qint64 JournalId = 12;
const QByteArray Text = QByteArrayLiteral("Dear diary, ünïcode too.");

QByteArray bytesOf(const SecretBytes& secret)
{
    return QByteArray(reinterpret_cast<const char*>(secret.data()), qsizetype(secret.size()));
}

QByteArray flipped(QByteArray blob, qsizetype offset, quint8 mask = 0x01)
{
    blob[offset] = char(quint8(blob[offset]) ^ mask);
    return blob;
}

QByteArray withVersion(QByteArray blob, quint8 version)
{
    blob[1] = char(version);
    return blob;
}

QString compact(const QString& recoveryKey)
{
    return QString(recoveryKey).remove(u'-');
}

QString withDigit(QString key, qsizetype position, QChar digit)
{
    key[position] = digit;
    return key;
}

const QString RecoveryAlphabet = QStringLiteral("0123456789ABCDEFGHJKMNPQRSTVWXYZ");

// A blob of the first form, as files written before key versions hold them:
// header, nonce, ciphertext and tag, the header and `place` as additional data.
QByteArray firstFormBlob(quint8 magic, const SecretBytes& key, const QByteArray& plain,
                         const QByteArray& additionalAfterHeader)
{
    QByteArray blob;
    blob.append(char(magic));
    blob.append(char(1));
    const QByteArray additional = blob + additionalAfterHeader;
    QByteArray nonce(24, Qt::Uninitialized);
    randombytes_buf(nonce.data(), std::size_t(nonce.size()));
    QByteArray sealed(plain.size() + 16, Qt::Uninitialized);
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        reinterpret_cast<unsigned char*>(sealed.data()), nullptr,
        reinterpret_cast<const unsigned char*>(plain.constData()),
        static_cast<unsigned long long>(plain.size()),
        reinterpret_cast<const unsigned char*>(additional.constData()),
        static_cast<unsigned long long>(additional.size()), nullptr,
        reinterpret_cast<const unsigned char*>(nonce.constData()), key.data());
    return blob + nonce + sealed;
}

QByteArray firstFormPlace(qint64 journalId, const QString& date, const QString& time)
{
    QByteArray place(8, Qt::Uninitialized);
    qToLittleEndian(quint64(journalId), place.data());
    return place + date.toLatin1() + time.toLatin1();
}

} // namespace

Q_DECLARE_METATYPE(BlobKind)
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(JournalCrypto::EntryForm)
Q_DECLARE_METATYPE(JournalCrypto::RecoveryKeyCheck)

class TestJournalCrypto : public QObject {
    Q_OBJECT

    std::optional<NewKeys> m_journal;
    std::optional<NewKeys> m_otherJournal;
    std::optional<SecretBytes> m_secretKey;

    const NewKeys& journal() const { return *m_journal; }

    QByteArray sampleOf(BlobKind kind) const
    {
        switch (kind) {
        case BlobKind::PasswordWrap:
            return journal().stored.passwordWrap;
        case BlobKind::RecoveryWrap:
            return journal().stored.recoveryWrap;
        case BlobKind::SecretKeyWrap:
            return journal().stored.secretKeyWrap;
        case BlobKind::DataKeyEntry:
            return encryptEntry(journal().keys.dataKey, FirstKeyVersion, JournalId, Date, Time,
                                Text);
        case BlobKind::SealedEntry:
            return sealEntry(journal().stored.publicKey, FirstKeyVersion, JournalId, Date, Time,
                             Text);
        }
        return {};
    }

    // What the blob opens to, as the journal's own password and keys open it.
    std::optional<QByteArray> open(BlobKind kind, const QByteArray& blob) const
    {
        const auto bytes = [](const std::optional<SecretBytes>& secret) {
            return secret ? std::optional(bytesOf(*secret)) : std::nullopt;
        };
        switch (kind) {
        case BlobKind::PasswordWrap:
            return bytes(unwrapWithPassword(blob, Password));
        case BlobKind::RecoveryWrap:
            return bytes(unwrapWithRecoveryKey(blob, journal().recoveryKey));
        case BlobKind::SecretKeyWrap:
            return bytesOf(unwrapSecretKey(journal().keys.dataKey, blob, journal().stored.publicKey)
                               .secretKey);
        case BlobKind::DataKeyEntry:
            return decryptEntry(journal().keys.dataKey, JournalId, Date, Time, blob);
        case BlobKind::SealedEntry:
            return openSealedEntry(*m_secretKey, journal().stored.publicKey, JournalId, Date, Time,
                                   blob);
        }
        return std::nullopt;
    }

    QByteArray expectedContent(BlobKind kind) const
    {
        if (kind == BlobKind::DataKeyEntry || kind == BlobKind::SealedEntry)
            return Text;
        return kind == BlobKind::SecretKeyWrap ? bytesOf(*m_secretKey)
                                               : bytesOf(journal().keys.dataKey);
    }

    static void addRow(const char* name, BlobKind kind, const QByteArray& blob, Outcome outcome)
    {
        QTest::newRow(name) << kind << blob << outcome;
    }

private slots:
    // A wrap asking for more work than the program ever gives is refused
    // before any is done.
    void costlyWrapsAreRefusedAtOnce_data()
    {
        QTest::addColumn<quint32>("passes");
        QTest::addColumn<quint64>("memory");
        QTest::newRow("9 passes") << quint32(9) << quint64(64) * 1024 * 1024;
        QTest::newRow("256 MiB and 1 KiB") << quint32(2) << quint64(256 * 1024 + 1) * 1024;
        QTest::newRow("1 GiB") << quint32(4) << quint64(1024) * 1024 * 1024;
    }
    void costlyWrapsAreRefusedAtOnce()
    {
        QFETCH(quint32, passes);
        QFETCH(quint64, memory);
        QByteArray wrap = journal().stored.passwordWrap;
        qToLittleEndian(passes, wrap.data() + 3);
        qToLittleEndian(memory, wrap.data() + 7);
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(CryptoError, unwrapWithPassword(wrap, Password));
        QVERIFY(clock.elapsed() < 500);
    }

    void initTestCase()
    {
        m_journal = createKeys(Password);
        m_otherJournal = createKeys(Password);
        m_secretKey = unwrapSecretKey(journal().keys.dataKey, journal().stored.secretKeyWrap,
                                      journal().stored.publicKey)
                          .secretKey;
    }

    void blobLayouts()
    {
        const StoredKeys& stored = journal().stored;
        // Argon2id, 2 passes, 64 MiB, little-endian.
        QCOMPARE(stored.passwordWrap.first(15).toHex(' '),
                 QByteArrayLiteral("fa 01 01 02 00 00 00 00 00 00 04 00 00 00 00"));
        QCOMPARE(stored.passwordWrap.size(), 15 + 16 + 24 + 32 + 16);
        QCOMPARE(stored.recoveryWrap.first(2).toHex(), QByteArrayLiteral("fb01"));
        QCOMPARE(stored.recoveryWrap.size(), 2 + 24 + 32 + 16);
        QCOMPARE(stored.secretKeyWrap.first(2).toHex(), QByteArrayLiteral("fc02"));
        QCOMPARE(stored.secretKeyWrap.size(), 2 + 24 + 32 + 16);
        QCOMPARE(stored.publicKey.size(), 32);
        QCOMPARE(journal().keys.dataKey.size(), DataKeyBytes);

        const QByteArray entry = sampleOf(BlobKind::DataKeyEntry);
        // The key version follows the header, little-endian.
        QCOMPARE(entry.first(6).toHex(), QByteArrayLiteral("f80201000000"));
        QCOMPARE(entry.size(), 6 + 24 + Text.size() + 16);
        const QByteArray sealed = sampleOf(BlobKind::SealedEntry);
        QCOMPARE(sealed.first(6).toHex(), QByteArrayLiteral("f90201000000"));
        QCOMPARE(sealed.size(), 6 + 80 + 24 + Text.size() + 16);
        QVERIFY(stored.keyHistory.isEmpty());
    }

    void keysDifferPerJournalAndPerCall()
    {
        const NewKeys& other = *m_otherJournal;
        QVERIFY(bytesOf(other.keys.dataKey) != bytesOf(journal().keys.dataKey));
        QVERIFY(other.stored.publicKey != journal().stored.publicKey);
        QVERIFY(other.recoveryKey != journal().recoveryKey);
        QVERIFY(other.stored.passwordWrap.mid(15, 16) != journal().stored.passwordWrap.mid(15, 16));
        QVERIFY(sampleOf(BlobKind::DataKeyEntry) != sampleOf(BlobKind::DataKeyEntry));
        QVERIFY(sampleOf(BlobKind::SealedEntry) != sampleOf(BlobKind::SealedEntry));
    }

    void storedBlobsHoldNoSecrets()
    {
        const StoredKeys& stored = journal().stored;
        const QByteArray all = stored.passwordWrap + stored.publicKey + stored.secretKeyWrap
            + stored.recoveryWrap + sampleOf(BlobKind::DataKeyEntry)
            + sampleOf(BlobKind::SealedEntry);
        QVERIFY(!all.contains(Password.toUtf8()));
        QVERIFY(!all.contains(compact(journal().recoveryKey).toLatin1()));
        QVERIFY(!all.contains(Text.first(8)));
        // Eight bytes in a row would be a leak; chance matches are far rarer.
        for (const QByteArray& secret : {bytesOf(journal().keys.dataKey), bytesOf(*m_secretKey)}) {
            for (qsizetype at = 0; at + 8 <= secret.size(); ++at)
                QVERIFY(!all.contains(secret.mid(at, 8)));
        }
    }

    void wrongPasswordThenRightOne()
    {
        const QByteArray& wrap = journal().stored.passwordWrap;
        QVERIFY(!unwrapWithPassword(wrap, OtherPassword));
        const std::optional<SecretBytes> dataKey = unwrapWithPassword(wrap, Password);
        QVERIFY(dataKey);
        QCOMPARE(bytesOf(*dataKey), bytesOf(journal().keys.dataKey));
    }

    void passwordChange()
    {
        const QByteArray wrap = wrapWithPassword(journal().keys.dataKey, OtherPassword);
        QCOMPARE(wrap.first(15), journal().stored.passwordWrap.first(15));
        QVERIFY(wrap.mid(15, 16) != journal().stored.passwordWrap.mid(15, 16)); // new salt
        const std::optional<SecretBytes> dataKey = unwrapWithPassword(wrap, OtherPassword);
        QVERIFY(dataKey);
        QCOMPARE(bytesOf(*dataKey), bytesOf(journal().keys.dataKey));
    }

    void halfSurrogatePairNeverMatches()
    {
        const QString broken = QStringLiteral("ab") + QChar(0xD800) + QStringLiteral("c");
        QVERIFY_THROWS_EXCEPTION(CryptoError, wrapWithPassword(journal().keys.dataKey, broken));
        // The text it would reach the hash as opens with itself, never with it.
        const QString reachedAs = QString::fromUtf8(broken.toUtf8());
        QCOMPARE(reachedAs.toUtf8(), broken.toUtf8());
        const QByteArray wrap = wrapWithPassword(journal().keys.dataKey, reachedAs);
        QVERIFY(!unwrapWithPassword(wrap, broken));
    }

    void tampering_data()
    {
        QTest::addColumn<BlobKind>("kind");
        QTest::addColumn<QByteArray>("blob");
        QTest::addColumn<Outcome>("outcome");
        const QByteArray password = sampleOf(BlobKind::PasswordWrap);
        addRow("password: intact", BlobKind::PasswordWrap, password, Outcome::Opens);
        addRow("password: kdf id", BlobKind::PasswordWrap, flipped(password, 2, 0x02),
               Outcome::Damaged);
        addRow("password: no passes", BlobKind::PasswordWrap, flipped(password, 3, 0x02),
               Outcome::Damaged);
        addRow("password: 2^31 passes", BlobKind::PasswordWrap, flipped(password, 6, 0x80),
               Outcome::Damaged);
        addRow("password: no memory", BlobKind::PasswordWrap, flipped(password, 10, 0x04),
               Outcome::Damaged);
        addRow("password: 4 GiB more memory", BlobKind::PasswordWrap, flipped(password, 11),
               Outcome::Damaged);
        addRow("password: 3 passes", BlobKind::PasswordWrap, flipped(password, 3),
               Outcome::Refused);
        addRow("password: a byte more memory", BlobKind::PasswordWrap, flipped(password, 7),
               Outcome::Refused);
        addRow("password: salt", BlobKind::PasswordWrap, flipped(password, 20), Outcome::Refused);
        addRow("password: nonce", BlobKind::PasswordWrap, flipped(password, 31), Outcome::Refused);
        addRow("password: key", BlobKind::PasswordWrap, flipped(password, 60), Outcome::Refused);
        addRow("password: tag", BlobKind::PasswordWrap, flipped(password, password.size() - 1),
               Outcome::Refused);

        struct Sample {
            const char* name;
            BlobKind kind;
            Outcome whenFlipped;
            Outcome whenShortened; // past the header
            Outcome whenLengthened;
        };
        const Sample samples[] = {
            {"password", BlobKind::PasswordWrap, Outcome::Refused, Outcome::Damaged,
             Outcome::Damaged},
            {"recovery", BlobKind::RecoveryWrap, Outcome::Refused, Outcome::Damaged,
             Outcome::Damaged},
            // The data key opened the password wrap: a failure here is damage.
            {"secret key", BlobKind::SecretKeyWrap, Outcome::Damaged, Outcome::Damaged,
             Outcome::Damaged},
            {"entry", BlobKind::DataKeyEntry, Outcome::Refused, Outcome::Refused, Outcome::Refused},
            {"sealed", BlobKind::SealedEntry, Outcome::Refused, Outcome::Refused, Outcome::Refused},
        };
        for (const Sample& sample : samples) {
            const QByteArray blob = sampleOf(sample.kind);
            const auto row = [&](const char* what, const QByteArray& changed, Outcome outcome) {
                QTest::addRow("%s: %s", sample.name, what) << sample.kind << changed << outcome;
            };
            if (sample.kind != BlobKind::PasswordWrap)
                row("intact", blob, Outcome::Opens);
            row("magic byte", flipped(blob, 0), Outcome::Damaged);
            row("newer version", withVersion(blob, 4), Outcome::Damaged);
            if (sample.kind == BlobKind::PasswordWrap || sample.kind == BlobKind::RecoveryWrap)
                row("version 2", withVersion(blob, 2), Outcome::Damaged);
            else // read as the first form: its additional data differs
                row("first form", withVersion(blob, 1), sample.whenFlipped);
            row("version 0", withVersion(blob, 0), Outcome::Damaged);
            row("header only", blob.first(2), Outcome::Damaged);
            row("empty", QByteArray(), Outcome::Damaged);
            row("one byte short", blob.chopped(1), sample.whenShortened);
            row("one byte more", blob + '\0', sample.whenLengthened);
            if (sample.kind != BlobKind::PasswordWrap) {
                row("second byte after the header", flipped(blob, 3), sample.whenFlipped);
                row("last byte", flipped(blob, blob.size() - 1, 0x80), sample.whenFlipped);
            }
        }
        const QByteArray sealed = sampleOf(BlobKind::SealedEntry);
        addRow("sealed: text", BlobKind::SealedEntry, flipped(sealed, 6 + 80 + 24),
               Outcome::Refused);
        addRow("sealed: shorter than its key", BlobKind::SealedEntry, sealed.first(60),
               Outcome::Damaged);
        const QByteArray entry = sampleOf(BlobKind::DataKeyEntry);
        addRow("entry: shorter than nonce and tag", BlobKind::DataKeyEntry, entry.first(6 + 39),
               Outcome::Damaged);
        addRow("entry: sealed form", BlobKind::DataKeyEntry, sealed, Outcome::Damaged);
        addRow("sealed: data-key form", BlobKind::SealedEntry, entry, Outcome::Damaged);
        addRow("recovery: a password wrap", BlobKind::RecoveryWrap, password, Outcome::Damaged);
    }

    void tampering()
    {
        QFETCH(BlobKind, kind);
        QFETCH(QByteArray, blob);
        QFETCH(Outcome, outcome);
        // The check without decryption agrees with decryption on every case.
        const auto check = [&] {
            return authenticatesEntry(journal().keys.dataKey, JournalId, Date, Time, blob);
        };
        if (outcome == Outcome::Damaged) {
            QVERIFY_THROWS_EXCEPTION(CryptoError, open(kind, blob));
            if (kind == BlobKind::DataKeyEntry)
                QVERIFY_THROWS_EXCEPTION(CryptoError, check());
            return;
        }
        const std::optional<QByteArray> opened = open(kind, blob);
        QCOMPARE(opened.has_value(), outcome == Outcome::Opens);
        if (kind == BlobKind::DataKeyEntry)
            QCOMPARE(check(), outcome == Outcome::Opens);
        if (opened)
            QCOMPARE(*opened, expectedContent(kind));
    }

    void entryRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("ascii") << QByteArrayLiteral("Rain all day.");
        // The tag pads the text to 16 bytes: each side of that edge.
        for (int size : {1, 15, 16, 17, 31, 32, 33})
            QTest::addRow("%d bytes", size) << QByteArray(size, 'r');
        QTest::newRow("unicode") << QStringLiteral("Été 🌧 日記").toUtf8();
        QTest::newRow("nul bytes") << QByteArray("a\0b", 3);
        QTest::newRow("100 KiB") << QByteArray(100 * 1024, 'x');
    }

    void entryRoundTrip()
    {
        QFETCH(QByteArray, text);
        const SecretBytes& key = journal().keys.dataKey;
        const QByteArray blob = encryptEntry(key, FirstKeyVersion, JournalId, Date, Time, text);
        QCOMPARE(entryFormOf(blob), EntryForm::DataKey);
        QCOMPARE(decryptEntry(key, JournalId, Date, Time, blob), std::optional(text));
        QVERIFY(authenticatesEntry(key, JournalId, Date, Time, blob));

        const QByteArray& publicKey = journal().stored.publicKey;
        const QByteArray sealed =
            sealEntry(publicKey, FirstKeyVersion, JournalId, Date, Time, text);
        QCOMPARE(entryFormOf(sealed), EntryForm::Sealed);
        QCOMPARE(openSealedEntry(*m_secretKey, publicKey, JournalId, Date, Time, sealed),
                 std::optional(text));
    }

    void entryOpensOnlyInItsPlace_data()
    {
        QTest::addColumn<qint64>("journalId");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::newRow("another journal") << JournalId + 1 << Date << Time;
        QTest::newRow("journal id, high bits") << JournalId + (qint64(1) << 32) << Date << Time;
        QTest::newRow("negative journal id") << -JournalId << Date << Time;
        QTest::newRow("another day") << JournalId << QStringLiteral("2024-02-28") << Time;
        QTest::newRow("another year") << JournalId << QStringLiteral("2023-02-29") << Time;
        QTest::newRow("another second") << JournalId << Date << QStringLiteral("23:59:08");
        QTest::newRow("another hour") << JournalId << Date << QStringLiteral("13:59:07");
    }

    void entryOpensOnlyInItsPlace()
    {
        QFETCH(qint64, journalId);
        QFETCH(QString, date);
        QFETCH(QString, time);
        QVERIFY(!decryptEntry(journal().keys.dataKey, journalId, date, time,
                              sampleOf(BlobKind::DataKeyEntry)));
        QVERIFY(!authenticatesEntry(journal().keys.dataKey, journalId, date, time,
                                    sampleOf(BlobKind::DataKeyEntry)));
        QVERIFY(!openSealedEntry(*m_secretKey, journal().stored.publicKey, journalId, date, time,
                                 sampleOf(BlobKind::SealedEntry)));
    }

    void entryOpensOnlyWithItsJournalsKeys()
    {
        const NewKeys& other = *m_otherJournal;
        const SecretBytes otherSecretKey =
            unwrapSecretKey(other.keys.dataKey, other.stored.secretKeyWrap, other.stored.publicKey)
                .secretKey;
        QVERIFY(!decryptEntry(other.keys.dataKey, JournalId, Date, Time,
                              sampleOf(BlobKind::DataKeyEntry)));
        QVERIFY(!authenticatesEntry(other.keys.dataKey, JournalId, Date, Time,
                                    sampleOf(BlobKind::DataKeyEntry)));
        QVERIFY(!openSealedEntry(otherSecretKey, other.stored.publicKey, JournalId, Date, Time,
                                 sampleOf(BlobKind::SealedEntry)));
        QVERIFY_THROWS_EXCEPTION(CryptoError,
                                 unwrapSecretKey(other.keys.dataKey, journal().stored.secretKeyWrap,
                                                 journal().stored.publicKey));
    }

    void datesAndTimesMustBeIso_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::newRow("short month") << QStringLiteral("2024-2-29") << Time;
        QTest::newRow("slashes") << QStringLiteral("2024/02/29") << Time;
        QTest::newRow("letters") << QStringLiteral("2024-0a-29") << Time;
        QTest::newRow("no seconds") << Date << QStringLiteral("23:59");
        QTest::newRow("twelve hour") << Date << QStringLiteral("11:59:07 PM");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("arabic digits") << QStringLiteral("٢٠٢٤-٠٢-٢٩") << Time;
    }

    void datesAndTimesMustBeIso()
    {
        QFETCH(QString, date);
        QFETCH(QString, time);
        const SecretBytes& key = journal().keys.dataKey;
        const QByteArray& publicKey = journal().stored.publicKey;
        QVERIFY_THROWS_EXCEPTION(CryptoError,
                                 encryptEntry(key, FirstKeyVersion, JournalId, date, time, Text));
        QVERIFY_THROWS_EXCEPTION(
            CryptoError, sealEntry(publicKey, FirstKeyVersion, JournalId, date, time, Text));
        QVERIFY_THROWS_EXCEPTION(
            CryptoError,
            decryptEntry(key, JournalId, date, time, sampleOf(BlobKind::DataKeyEntry)));
    }

    void entryForms_data()
    {
        QTest::addColumn<QByteArray>("blob");
        QTest::addColumn<EntryForm>("form");
        QTest::newRow("empty") << QByteArray() << EntryForm::Plain;
        QTest::newRow("ascii") << QByteArrayLiteral("Hello") << EntryForm::Plain;
        QTest::newRow("four-byte utf-8") << QStringLiteral("🌧").toUtf8() << EntryForm::Plain;
        QTest::newRow("data key") << QByteArray::fromHex("f801") << EntryForm::DataKey;
        QTest::newRow("sealed") << QByteArray::fromHex("f901") << EntryForm::Sealed;
        QTest::newRow("first byte never in utf-8")
            << QByteArray::fromHex("f501") << EntryForm::Unknown;
        QTest::newRow("password wrap") << QByteArray::fromHex("fa01") << EntryForm::Unknown;
        QTest::newRow("ff") << QByteArray::fromHex("ff") << EntryForm::Unknown;
    }

    void entryForms()
    {
        QFETCH(QByteArray, blob);
        QFETCH(EntryForm, form);
        QCOMPARE(entryFormOf(blob), form);
    }

    void recoveryKeyForm()
    {
        static const QRegularExpression form(
            QStringLiteral("^[0-9A-HJKMNP-TV-Z]{5}(-[0-9A-HJKMNP-TV-Z]{5}){6}$"));
        for (const QString& key : {journal().recoveryKey, newRecoveryKey()}) {
            QVERIFY2(form.match(key).hasMatch(), qPrintable(key));
            QCOMPARE(checkRecoveryKey(key), RecoveryKeyCheck::Valid);
        }
        QVERIFY(newRecoveryKey() != newRecoveryKey());
    }

    void recoveryKeysAsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<RecoveryKeyCheck>("check");
        const auto valid = RecoveryKeyCheck::Valid;
        const auto mistyped = RecoveryKeyCheck::Mistyped;
        // The last three characters are the key modulo 32749, in base 32.
        const QString ones = QStringLiteral("11111-11111-11111-11111-11111-11111-119XH");
        QTest::newRow("all zeros")
            << QStringLiteral("00000-00000-00000-00000-00000-00000-00000") << valid;
        QTest::newRow("all Z") << QStringLiteral("ZZZZZ-ZZZZZ-ZZZZZ-ZZZZZ-ZZZZZ-ZZZZZ-ZZKRT")
                               << valid;
        QTest::newRow("alphabet") << QStringLiteral("01234-56789-ABCDE-FGHJK-MNPQR-STVWX-YZ3D8")
                                  << valid;
        QTest::newRow("all ones") << ones << valid;
        QTest::newRow("lower case") << ones.toLower() << valid;
        QTest::newRow("no dashes") << compact(ones) << valid;
        QTest::newRow("spaces") << QString(ones).replace(u'-', u' ') << valid;
        QTest::newRow("around") << QString(QStringLiteral("  ") + ones + QStringLiteral("\t\n"))
                                << valid;
        QTest::newRow("I and L for 1")
            << QStringLiteral("IIIII-lllll-LLLLL-iiiii-11111-11111-119XH") << valid;
        QTest::newRow("O for 0") << QStringLiteral("OOOOO-ooooo-00000-00000-00000-00000-0OOOO")
                                 << valid;
        QTest::newRow("wrong check")
            << QStringLiteral("11111-11111-11111-11111-11111-11111-119XJ") << mistyped;
        QTest::newRow("one short") << ones.chopped(1) << mistyped;
        QTest::newRow("one more") << ones + u'1' << mistyped;
        QTest::newRow("U") << withDigit(ones, 0, u'U') << mistyped;
        QTest::newRow("punctuation") << withDigit(ones, 0, u'.') << mistyped;
        QTest::newRow("half surrogate") << withDigit(ones, 0, QChar(0xDC00)) << mistyped;
        QTest::newRow("empty") << QString() << mistyped;
    }

    void recoveryKeysAsTyped()
    {
        QFETCH(QString, typed);
        QFETCH(RecoveryKeyCheck, check);
        QCOMPARE(checkRecoveryKey(typed), check);
    }

    void everyOneCharacterChangeIsMistyped()
    {
        const QString key = compact(journal().recoveryKey);
        for (qsizetype position = 0; position < key.size(); ++position) {
            for (const QChar digit : RecoveryAlphabet) {
                if (digit == key[position])
                    continue;
                const QString typed = withDigit(key, position, digit);
                QVERIFY2(checkRecoveryKey(typed) == RecoveryKeyCheck::Mistyped, qPrintable(typed));
            }
        }
    }

    void everySwapOfTwoKeyCharactersIsMistyped()
    {
        const QString key = compact(journal().recoveryKey);
        const qsizetype keyDigits = 32;
        for (qsizetype first = 0; first < keyDigits; ++first) {
            for (qsizetype second = first + 1; second < keyDigits; ++second) {
                if (key[first] == key[second])
                    continue;
                QString typed = key;
                std::swap(typed[first], typed[second]);
                QVERIFY2(checkRecoveryKey(typed) == RecoveryKeyCheck::Mistyped, qPrintable(typed));
            }
        }
    }

    void recoveryKeyOpensTheDataKey()
    {
        const QByteArray& wrap = journal().stored.recoveryWrap;
        const QString sloppy = compact(journal().recoveryKey).toLower().replace(u'1', u'l');
        for (const QString& typed : {journal().recoveryKey, sloppy}) {
            const std::optional<SecretBytes> dataKey = unwrapWithRecoveryKey(wrap, typed);
            QVERIFY(dataKey);
            QCOMPARE(bytesOf(*dataKey), bytesOf(journal().keys.dataKey));
        }
        QVERIFY(!unwrapWithRecoveryKey(wrap, m_otherJournal->recoveryKey));
        QVERIFY(!unwrapWithRecoveryKey(wrap, journal().recoveryKey.chopped(1)));
        QVERIFY_THROWS_EXCEPTION(CryptoError,
                                 unwrapWithRecoveryKey(wrap.chopped(1), QStringLiteral("x")));
    }

    void newRecoveryKeyForTheSameDataKey()
    {
        const QString recoveryKey = newRecoveryKey();
        const QByteArray wrap = wrapWithRecoveryKey(journal().keys.dataKey, recoveryKey);
        const std::optional<SecretBytes> dataKey = unwrapWithRecoveryKey(wrap, recoveryKey);
        QVERIFY(dataKey);
        QCOMPARE(bytesOf(*dataKey), bytesOf(journal().keys.dataKey));
        QVERIFY(!unwrapWithRecoveryKey(wrap, journal().recoveryKey));
        QVERIFY_THROWS_EXCEPTION(
            CryptoError, wrapWithRecoveryKey(journal().keys.dataKey, recoveryKey.chopped(1)));
    }

    void secretBytes()
    {
        SecretBytes random = SecretBytes::random(32);
        QCOMPARE(random.size(), std::size_t(32));
        QVERIFY(bytesOf(random) != QByteArray(32, '\0'));
        QVERIFY(bytesOf(random) != bytesOf(SecretBytes::random(32)));
        const QByteArray content = bytesOf(random);
        SecretBytes moved = std::move(random);
        QCOMPARE(bytesOf(moved), content);
        QCOMPARE(random.size(), std::size_t(0));
        QVERIFY(!random.data());
        QCOMPARE(bytesOf(SecretBytes(5)), QByteArray(5, '\0'));
    }

    // Files written before key versions keep their entries and wraps.
    void firstFormBlobsStillOpen()
    {
        const SecretBytes& key = journal().keys.dataKey;
        const QByteArray entry =
            firstFormBlob(0xF8, key, Text, firstFormPlace(JournalId, Date, Time));
        QCOMPARE(keyVersionOf(entry), FirstKeyVersion);
        QCOMPARE(decryptEntry(key, JournalId, Date, Time, entry), std::optional(Text));
        QVERIFY(authenticatesEntry(key, JournalId, Date, Time, entry));
        QVERIFY(!decryptEntry(key, JournalId + 1, Date, Time, entry));

        const QByteArray wrap = firstFormBlob(0xFC, key, bytesOf(*m_secretKey), {});
        const SecretKeyCheck check = unwrapSecretKey(key, wrap, journal().stored.publicKey);
        QCOMPARE(bytesOf(check.secretKey), bytesOf(*m_secretKey));
        QVERIFY(check.publicKeyMatches);
        QVERIFY(!check.bindsPublicKey);
    }

    // The stored public key is checked against the secret key; the wrap binds
    // it, yet gives the genuine key back when another one was stored.
    void publicKeyChangedInTheFile_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("another journal's") << m_otherJournal->stored.publicKey;
        QTest::newRow("emptied") << QByteArray();
        QTest::newRow("one byte short") << journal().stored.publicKey.chopped(1);
        QTest::newRow("one bit flipped") << flipped(journal().stored.publicKey, 31, 0x80);
    }

    void publicKeyChangedInTheFile()
    {
        QFETCH(QByteArray, stored);
        const SecretKeyCheck check =
            unwrapSecretKey(journal().keys.dataKey, journal().stored.secretKeyWrap, stored);
        QVERIFY(!check.publicKeyMatches);
        QVERIFY(check.bindsPublicKey);
        QCOMPARE(check.publicKey, journal().stored.publicKey);
        QCOMPARE(bytesOf(check.secretKey), bytesOf(*m_secretKey));

        const SecretKeyCheck genuine = unwrapSecretKey(
            journal().keys.dataKey, journal().stored.secretKeyWrap, journal().stored.publicKey);
        QVERIFY(genuine.publicKeyMatches);
        // Under another journal's data key the wrap opens with no public key.
        QVERIFY_THROWS_EXCEPTION(
            CryptoError,
            unwrapSecretKey(m_otherJournal->keys.dataKey, journal().stored.secretKeyWrap, stored));
    }

    // A password change makes new keys and keeps every older version, which
    // only the newest data key unwraps.
    void keyHistoryKeepsOlderVersions()
    {
        const NewKeys second = rotateKeys(OtherPassword, journal().keys, {});
        QCOMPARE(second.keys.version, KeyVersion(2));
        QVERIFY(bytesOf(second.keys.dataKey) != bytesOf(journal().keys.dataKey));
        QVERIFY(second.stored.publicKey != journal().stored.publicKey);
        QVERIFY(second.recoveryKey != journal().recoveryKey);
        std::vector<KeySet> older;
        older.push_back(journal().keys.copy());
        const NewKeys third = rotateKeys(Password, second.keys, older);
        QCOMPARE(currentKeyVersion(third.stored.keyHistory), KeyVersion(3));
        QCOMPARE(currentKeyVersion(QByteArray()), FirstKeyVersion);

        const std::vector<KeySet> kept =
            unwrapKeyHistory(third.keys.dataKey, third.stored.keyHistory);
        QCOMPARE(kept.size(), std::size_t(2));
        QCOMPARE(kept[0].version, KeyVersion(2));
        QCOMPARE(bytesOf(kept[0].dataKey), bytesOf(second.keys.dataKey));
        QCOMPARE(bytesOf(kept[0].secretKey), bytesOf(second.keys.secretKey));
        QCOMPARE(kept[0].publicKey, second.keys.publicKey);
        QCOMPARE(kept[1].version, FirstKeyVersion);
        QCOMPARE(bytesOf(kept[1].dataKey), bytesOf(journal().keys.dataKey));
        // An entry written under the first key still opens with the kept one.
        const QByteArray old = sampleOf(BlobKind::DataKeyEntry);
        QCOMPARE(keyVersionOf(old), FirstKeyVersion);
        QCOMPARE(decryptEntry(kept[1].dataKey, JournalId, Date, Time, old), std::optional(Text));
        const QByteArray newer =
            encryptEntry(third.keys.dataKey, third.keys.version, JournalId, Date, Time, Text);
        QCOMPARE(keyVersionOf(newer), KeyVersion(3));
        QVERIFY(!decryptEntry(kept[1].dataKey, JournalId, Date, Time, newer));
        // The version is bound: relabelled, the entry opens nowhere.
        QByteArray relabelled = newer;
        relabelled[2] = char(2);
        QCOMPARE(keyVersionOf(relabelled), KeyVersion(2));
        QVERIFY(!decryptEntry(third.keys.dataKey, JournalId, Date, Time, relabelled));
        QVERIFY(!decryptEntry(kept[0].dataKey, JournalId, Date, Time, relabelled));

        QVERIFY_THROWS_EXCEPTION(CryptoError,
                                 unwrapKeyHistory(second.keys.dataKey, third.stored.keyHistory));
        QVERIFY_THROWS_EXCEPTION(
            CryptoError, unwrapKeyHistory(third.keys.dataKey, flipped(third.stored.keyHistory, 3)));
        QVERIFY_THROWS_EXCEPTION(
            CryptoError, unwrapKeyHistory(third.keys.dataKey, third.stored.keyHistory.chopped(1)));
    }

    void keysOfTheWrongSizeAreRefused()
    {
        const SecretBytes shortKey(16);
        QVERIFY_THROWS_EXCEPTION(
            CryptoError, encryptEntry(shortKey, FirstKeyVersion, JournalId, Date, Time, Text));
        QVERIFY_THROWS_EXCEPTION(
            CryptoError,
            sealEntry(QByteArray(31, 'k'), FirstKeyVersion, JournalId, Date, Time, Text));
        QVERIFY_THROWS_EXCEPTION(CryptoError, wrapWithPassword(shortKey, Password));
    }
};

QTEST_GUILESS_MAIN(TestJournalCrypto)
#include "test_journalcrypto.moc"
