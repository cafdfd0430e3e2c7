/*
 * Tests the plain-text and RTF word writers: the exact bytes for escapes, line breaks and
 * non-ASCII text, and agreement of the UTF-8 overloads with the UTF-16 writer over many valid and
 * invalid byte sequences. They also check that a device that stops accepting bytes turns into a
 * ProcedureFailure, and the permissions of files saved to a path. FillingDevice acts like a disk
 * that fills after a set number of bytes. saveAsPlainUser runs a save in a forked child under a
 * file-size limit, as an unprivileged user when the test runs as root, so failing saves to
 * read-only targets can be observed. kRtfHeader is the prefix every expected word document starts
 * with.
 */
#include "core/common/failure.h"
#include "core/export/documentwriters.h"
#include "support/files.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The header is longer than 40 bytes, so the 40-byte FillingDevice in fullDeviceIsAFailure fills
// before any text is reached.
const QByteArray kRtfHeader("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1"
                            "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n");

// Takes the first bytes it is given, then refuses like a full disk.
class FillingDevice : public QIODevice {
public:
    explicit FillingDevice(qint64 room)
        : m_room(room)
    {
        // Unbuffered makes every write reach writeData at once, so the room limit applies to each
        // write rather than to a buffer flush.
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    QByteArray written;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        // Accepts only what still fits. For example, with room 40 and 30 bytes kept, a 100-byte
        // write takes 10, and the next write takes 0 and fails.
        const qint64 taken = qMin(size, m_room - written.size());
        if (taken <= 0) {
            // The writers are expected to put this string after their own prefix in the failure
            // description, as fullDeviceIsAFailure checks.
            setErrorString(u"No space left on device"_s);
            return -1;
        }
        written.append(data, taken);
        return taken;
    }

private:
    qint64 m_room;
};

// Runs a save in a child process, as a plain user where the test runs as root
// (root may write any file), with writes beyond sizeLimit failing: true when
// the save threw no failure.
bool saveAsPlainUser(const QString& folder, const QString& path, const std::function<void()>& save,
                     rlim_t sizeLimit)
{
    constexpr uid_t nobody = 65534;
    // As root the child must drop to the uid and gid of nobody, because root can write even a
    // read-only file. The folder is opened to all so that user can create files next to the
    // target.
    const bool root = geteuid() == 0;
    if (root
        && (chmod(QFile::encodeName(folder).constData(), 0777) != 0
            || chown(QFile::encodeName(path).constData(), nobody, nobody) != 0))
        qFatal("cannot hand the file to the plain user");
    const pid_t child = fork();
    if (child == 0) {
        // Ignoring SIGXFSZ makes a write past the size limit fail with an error instead of killing
        // the child, so the save can report a failure.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{sizeLimit, sizeLimit};
        // The gid is set before the uid because after setuid the process may no longer change its
        // group. Exit code 2 marks a child that could not be set up.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0
            || (root && (setgid(nobody) != 0 || setuid(nobody) != 0)))
            _exit(2);
        // Exit 0 means saved and 1 means a ProcedureFailure. Any other exception ends the child
        // abnormally, which the parent reports as fatal.
        try {
            save();
            _exit(0);
        } catch (const ProcedureFailure&) {
            _exit(1);
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 2)
        qFatal("the plain user's save did not run");
    return WEXITSTATUS(status) == 0;
}

} // namespace

class TestDocumentWriters : public QObject {
    Q_OBJECT

private slots:
    void wordDocumentBytes()
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        SaveWordDocument(buffer, u"a\\b {c}\r\n Café 中 😀\n\tz"_s);
        QCOMPARE(buffer.data(),
                 kRtfHeader
                     + "a\\\\b \\{c\\}\\par\r\n"
                       " Caf\\u233? \\u20013? \\u-10179?\\u-8704?\\par\r\n"
                       "\\tab z}\r\n");

        // Two CR LF pairs give two paragraph ends, and a lone CR also ends a paragraph.
        QCOMPARE(rtfDocument(u"x\r\n\r\n"_s), kRtfHeader + "x\\par\r\n\\par\r\n}\r\n");
        QCOMPARE(rtfDocument(u"a\rb"_s), kRtfHeader + "a\\par\r\nb}\r\n");
    }

    // The word writer of a UTF-8 text gives the bytes of the text read by
    // QString::fromUtf8 and written by the UTF-16 writer.
    void utf8WordDocumentAsTheTextOfIt_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("ASCII") << QByteArray("Rain at noon. It's 3 o'clock!");
        // Literals are split where a hex escape is followed by a letter that is a hex digit,
        // because the escape would otherwise take that letter into its value.
        QTest::newRow("accents") << QByteArray("caf\xc3\xa9 na\xc3\xafve Stra\xc3\x9f"
                                               "e \xc3\xbf");
        QTest::newRow("CJK and Greek") << QByteArray("\xe6\x97\xa5\xe8\xa8\x98 \xce\x95\xce\xbb");
        QTest::newRow("emoji as a surrogate pair")
            << QByteArray("a\xf0\x9f\x98\x80z\xf4\x8f\xbf\xbf");
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n");
        QTest::newRow("lone LF") << QByteArray("a\nb\n\n");
        QTest::newRow("lone CR") << QByteArray("a\rb\r");
        QTest::newRow("CR CR LF, LF CR") << QByteArray("a\r\r\nb\n\rc");
        QTest::newRow("tabs") << QByteArray("\ta\t\tb\t");
        QTest::newRow("backslash and braces") << QByteArray("\\{a}\\\\}{");
        // The length is given and the NUL is appended separately because a C string literal would
        // end at the NUL.
        QTest::newRow("other controls and DEL") << QByteArray("a\x01\x1f\x7f", 4) + '\0' + "b";
        QTest::newRow("non-characters") << QByteArray("\xef\xbf\xbe\xef\xbf\xbf\xef\xb7\x90");
        QTest::newRow("byte-order mark at the start") << QByteArray("\xef\xbb\xbf"
                                                                    "a");
        QTest::newRow("byte-order mark alone") << QByteArray("\xef\xbb\xbf");
        QTest::newRow("byte-order mark inside") << QByteArray("a\xef\xbb\xbf"
                                                              "b");
        QTest::newRow("two byte-order marks") << QByteArray("\xef\xbb\xbf\xef\xbb\xbf");
        QTest::newRow("lone continuation bytes") << QByteArray("a\x80\xbf"
                                                               "b");
        QTest::newRow("cut before ASCII") << QByteArray("\xc3"
                                                        "a\xe6\x97"
                                                        "b\xf0\x9f\x98"
                                                        "c");
        QTest::newRow("cut at the end") << QByteArray("a\xf0\x9f\x98");
        QTest::newRow("cut before another lead") << QByteArray("\xe6\xc3\xa9\xf0\x9f\xe6\x97\xa5");
        QTest::newRow("overlong") << QByteArray("\xc0\x80\xc1\xbf\xe0\x80\x80\xf0\x8f\xbf\xbf");
        QTest::newRow("surrogates") << QByteArray("\xed\xa0\x80\xed\xbf\xbf\xed\x9f\xbf");
        QTest::newRow("beyond U+10FFFF")
            << QByteArray("\xf4\x90\x80\x80\xf5\x80\x80\x80\xf7\xbf\xbf\xbf");
        QTest::newRow("never in UTF-8") << QByteArray("\xf8\x88\x80\x80\x80\xfc\xfe\xff");
    }

    void utf8WordDocumentAsTheTextOfIt()
    {
        QFETCH(QByteArray, utf8);
        // The UTF-16 writer fed QString::fromUtf8 is the reference. Both UTF-8 overloads, the one
        // returning bytes and the one writing to a device, must match it byte for byte.
        const QByteArray expected = rtfDocument(QString::fromUtf8(utf8));
        QCOMPARE(rtfDocument(utf8), expected);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        SaveWordDocument(buffer, utf8);
        QCOMPARE(buffer.data(), expected);
    }

    // Every byte that is not ASCII, followed by every kind of byte that can
    // make or break a character, between ASCII letters.
    void utf8WordDocumentOfEverySequence()
    {
        const uchar kinds[] = {0x00, 0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0,
                               0xbf, 0xc0, 0xc2, 0xe0, 0xed, 0xf0, 0xf4, 0xff};
        // 128 lead bytes times 16 kinds in each of three positions gives 524,288 documents. The
        // failure message shows the bytes in hex so the differing sequence can be seen.
        for (int lead = 0x80; lead <= 0xff; ++lead) {
            for (uchar second : kinds) {
                for (uchar third : kinds) {
                    for (uchar fourth : kinds) {
                        const char bytes[] = {'a',         char(lead),   char(second),
                                              char(third), char(fourth), 'z'};
                        const QByteArray utf8(bytes, sizeof bytes);
                        if (rtfDocument(utf8) != rtfDocument(QString::fromUtf8(utf8)))
                            QFAIL(qPrintable(u"the two writers differ for "_s
                                             + QString::fromLatin1(utf8.toHex(' '))));
                    }
                }
            }
        }
    }

    // A document larger than one written piece comes out whole and in order.
    void largeUtf8WordDocument()
    {
        QByteArray utf8;
        // Each of the 100,000 lines mixes escapes, a four-byte character, CR LF and a tab, so
        // pieces of the output may be cut anywhere among them.
        for (int i = 0; i < 100'000; ++i)
            utf8 += QByteArray::number(i) + " caf\xc3\xa9 \\{\xf0\x9f\x98\x80}\r\n\t";
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        SaveWordDocument(buffer, utf8);
        QCOMPARE(buffer.data(), rtfDocument(QString::fromUtf8(utf8)));
    }

    void emptyTextGivesAnEmptyDocument()
    {
        QBuffer word;
        word.open(QIODevice::WriteOnly);
        SaveWordDocument(word, QString());
        // An empty text still gives the header and the closing brace, while the text writer writes
        // no bytes at all.
        QCOMPARE(word.data(), kRtfHeader + "}\r\n");

        QBuffer text;
        text.open(QIODevice::WriteOnly);
        WriteTextFile(QString(), text);
        QCOMPARE(text.data(), QByteArray());
    }

    void textIsUtf8WithoutByteOrderMark()
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        WriteTextFile(u"é 😀\r\n\r\n"_s, buffer);
        QCOMPARE(buffer.data(), QByteArray("\xc3\xa9 \xf0\x9f\x98\x80\r\n\r\n"));
    }

    void fullDeviceIsAFailure()
    {
        // The text is 102 characters against a 40-byte device, so every writer fails part way
        // through. What was already accepted shows how far each writer got.
        const QString text = QString(100, u'x') + u"\r\n"_s;
        FillingDevice forText(40);
        FillingDevice forWord(40);
        const auto expectFailure = [](const std::function<void()>& write) {
            try {
                write();
            } catch (const ProcedureFailure& failure) {
                QCOMPARE(failure.description(),
                         u"The document could not be written: No space left on device"_s);
                return;
            }
            QFAIL("the write did not fail");
        };
        expectFailure([&] { WriteTextFile(text, forText); });
        QCOMPARE(forText.written, QByteArray(40, 'x'));
        expectFailure([&] { SaveWordDocument(forWord, text); });
        // The header alone fills the device, so the word writers fail before any text is written.
        QCOMPARE(forWord.written, kRtfHeader.left(40));
        FillingDevice forWordOfUtf8(40);
        expectFailure([&] { SaveWordDocument(forWordOfUtf8, text.toUtf8()); });
        QCOMPARE(forWordOfUtf8.written, kRtfHeader.left(40));
    }

    // An export holds entries in the clear: a new file is its owner's only,
    // whatever the umask; a replaced file keeps its owner's permissions and
    // loses the group's and others'.
    void exportsArePrivate_data()
    {
        QTest::addColumn<int>("before"); // -1: no file yet
        QTest::addColumn<int>("after");
        // New files get 0600. A replaced file keeps its owner bits but gains owner read and write,
        // and loses all group and other bits: 0444 gives 0600, 0664 gives 0600 and 0700 stays
        // 0700.
        QTest::newRow("new") << -1 << 0600;
        QTest::newRow("0644 replaced") << 0644 << 0600;
        QTest::newRow("0664 replaced") << 0664 << 0600;
        QTest::newRow("0600 replaced") << 0600 << 0600;
        QTest::newRow("0700 replaced") << 0700 << 0700;
        QTest::newRow("0444 replaced") << 0444 << 0600;
    }

    void exportsArePrivate()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        const UmaskForTest umask;
        QTemporaryDir dir;
        // Both writers are checked in the same folder under different names, so each starts from
        // the same earlier file or from no file.
        for (const bool word : {false, true}) {
            const QString path = dir.filePath(word ? u"journal.doc"_s : u"journal.txt"_s);
            if (before >= 0) {
                writeBytes(path, "an earlier file");
                QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(before)), 0);
            }
            if (word)
                SaveWordDocument(path, u"entry"_s);
            else
                WriteTextFile(u"entry"_s, path);
            QCOMPARE(fileMode(path), after);
            QCOMPARE(readBytes(path), word ? rtfDocument(u"entry"_s) : QByteArray("entry"));
        }
    }

    void readOnlyTarget_data()
    {
        QTest::addColumn<bool>("fits");
        QTest::newRow("replaced") << true;
        QTest::newRow("kept when the write fails") << false;
    }

    void readOnlyTarget()
    {
        QFETCH(bool, fits);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.doc"_s);
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an earlier file");
        old.close();
        const QFileDevice::Permissions readOnly =
            QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        QVERIFY(QFile::setPermissions(path, readOnly));
        // 100,000 characters exceed the child's 16 KiB size limit, so that save fails. The
        // three-letter text fits.
        const QString text = fits ? u"new"_s : QString(100'000, u'x');

        const bool saved = saveAsPlainUser(
            dir.path(), path, [&] { SaveWordDocument(path, text); }, 16 * 1024);

        QCOMPARE(saved, fits);
        // Hidden files are listed too, so a leftover file from an interrupted save would make the
        // list longer than the target alone.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"journal.doc"_s});
        if (fits) {
            QCOMPARE(readBytes(path), rtfDocument(text));
            QVERIFY(QFileInfo(path).permissions().testFlag(QFileDevice::WriteOwner));
        } else {
            QCOMPARE(readBytes(path), QByteArray("an earlier file"));
            // The User flags describe the account running the test rather than the file's owner,
            // so they are masked out, leaving the owner, group and other bits to compare.
            QCOMPARE(QFileInfo(path).permissions()
                         & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                     readOnly);
        }
    }
};

QTEST_GUILESS_MAIN(TestDocumentWriters)
#include "test_documentwriters.moc"
