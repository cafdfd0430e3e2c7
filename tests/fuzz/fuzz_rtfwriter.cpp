// The word writer: any lines of UTF-16 text, lone surrogates and control
// characters included, come back unchanged from the written document; and any
// bytes, as UTF-8 valid or not, give the document of their text as
// QString::fromUtf8 reads it.
#include "core/export/documentwriters.h"
#include "fuzzinput.h"
#include "rtfreader.h"

#include <QBuffer>

namespace {

// The text cut at every CR and every LF.
QStringList linesOf(const QString& text)
{
    QStringList lines(1);
    for (QChar c : text) {
        if (c == u'\r' || c == u'\n')
            lines.append(QString());
        else
            lines.last().append(c);
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray utf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    fuzzCheck(rtfDocument(utf8) == rtfDocument(QString::fromUtf8(utf8)),
              u"the UTF-8 writer differs for " + QString::fromLatin1(utf8.toHex(' ')));

    FuzzInput input(data, size);
    const char16_t* breaks[] = {u"\r\n", u"\n", u"\r"};
    const QString lineBreak = QString::fromUtf16(breaks[input.byte() % 3]);
    const QStringList lines = linesOf(input.restAsUtf16());
    const QString text = lines.join(lineBreak);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    SaveWordDocument(buffer, text);
    fuzzCheck(buffer.data() == rtfDocument(text), QStringLiteral("the two writers differ"));

    QString error;
    const std::optional<QStringList> read = readRtfParagraphs(buffer.data(), &error);
    fuzzCheck(read.has_value(), u"unreadable document (" + error + u") for " + unitsOf(text));
    fuzzCheck(*read == lines,
              u"lines " + unitsOf(lines.join(u'|')) + u" come back as "
                  + unitsOf(read->join(u'|')));
    return 0;
}
