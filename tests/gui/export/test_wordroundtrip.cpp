/*
 * Exports a journal to a .doc file through PushButton6, converts it to plain text with a headless
 * LibreOffice and compares the text with the export's lines. Entry texts mix accents, several
 * scripts, emoji, quotes, braces, backslashes and a literal "\par". They also hold CRLF, a lone LF
 * and a leading blank, so characters special to the document format and to line handling are all
 * covered.
 */
#include "support/fixture.h"

#include <QComboBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

// An exported Word document, read back as text by LibreOffice Writer, holds
// the export's lines with every character intact.
class TestWordRoundTrip : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateRuntimeDir(); }

    void documentReadsBackAsTheSameLines()
    {
        const QString soffice = QStandardPaths::findExecutable(u"soffice"_s);
        // The test is skipped, not failed, where soffice is not on the PATH.
        if (soffice.isEmpty())
            QSKIP("LibreOffice (soffice) is not installed");

        JournalFolder folder;
        const qint64 id = folder.addJournal(u"Journal d'été"_s);
        const QString mixed = u"Accents: àéîõü ÇÑ; Greek: αβγ Ωμέγα; CJK: 日本語 中文 한국어; "
                              u"emoji: 😀🎉; it's \"quoted\"; braces {a} }{; back\\slash \\par"_s;
        folder.addEntry(id, u"2021-08-31"_s, u"15:45:12"_s, mixed);
        folder.addEntry(id, u"2021-08-31"_s, u"09:05:00"_s, u" a leading blank\r\n1 line"_s);
        folder.addEntry(id, u"2022-01-02"_s, u"23:59:59"_s, u"bare\nline feed"_s);
        LoadedMainWindow main(folder);
        QTemporaryDir out;
        const QString document = out.filePath(u"journal.doc"_s);
        main.chooseJournal(0);
        main.prompts.saveAnswers = {document};
        click(main->PushButton6);
        QCOMPARE(main.prompts.messages(), QStringList{u"Done."_s});

        QTemporaryDir profile;
        QProcess convert;
        // LibreOffice writes text in the encoding of the C library's locale,
        // and the test's own locale need not be installed there.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
        convert.setProcessEnvironment(environment);
        // A throwaway profile directory keeps the conversion off the user's own LibreOffice
        // profile; the text lands in out/text under the document's base name with a .txt
        // extension.
        convert.start(soffice,
                      {u"-env:UserInstallation=file://"_s + profile.path(), u"--headless"_s,
                       u"--convert-to"_s, u"txt:Text"_s, u"--outdir"_s, out.filePath(u"text"_s),
                       document});
        // The wait allows up to 500 seconds.
        QVERIFY(convert.waitForFinished(500'000));
        QCOMPARE(convert.exitCode(), 0);
        QFile converted(out.filePath(u"text/journal.txt"_s));
        QVERIFY2(converted.open(QIODevice::ReadOnly), convert.readAllStandardError().constData());

        // In the read-back text every line ends in LF, both CRLF and a lone LF inside an entry
        // become line breaks, and the leading blank is kept.
        const QString lines = u"Journal d'été\n\n"
                              u"8/31/2021\n9:05:00 AM\n a leading blank\n1 line\n\n"
                              u"8/31/2021\n3:45:12 PM\n"_s
            + mixed
            + u"\n\n"
              u"1/2/2022\n11:59:59 PM\nbare\nline feed\n\n";
        const QByteArray bytes = converted.readAll();
        QVERIFY(bytes.startsWith("\xef\xbb\xbf")); // LibreOffice's byte-order mark
        QCOMPARE(QString::fromUtf8(bytes.mid(3)), lines);
    }
};

QTEST_MAIN(TestWordRoundTrip)
#include "test_wordroundtrip.moc"
