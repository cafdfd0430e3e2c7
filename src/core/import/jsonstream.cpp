/*
 * Reads JSON from a device through a 64 KiB buffer, one token at a time, so a document is never
 * held whole. The caller drives it: next() peeks at the kind of value without consuming it;
 * beginObject with nextMember, beginArray with nextElement, string, number or skipValue consume
 * it; and end() checks what follows. The m_firstOf stack keeps, for each open object or array,
 * whether a separator is still to come, and nextMember and nextElement pop it at the closing
 * bracket. After each true from them exactly one value must be read before calling again, and
 * m_line counts the newlines passed for fail's messages.
 */
#include "core/import/jsonstream.h"

#include "core/import/sourcetext.h"

#include <QIODevice>
#include <QStringDecoder>

namespace {

constexpr qsizetype kChunk = 64 * 1024;
constexpr std::size_t kDeepest = 1024; // as deep as Qt's parser goes

bool isSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int hexValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

JsonStream::JsonStream(QIODevice& device, const QString& fileName)
    : m_device(device)
    , m_fileName(fileName)
    , m_buffer(kChunk, Qt::Uninitialized)
{
}

// A read error (-1) counts as the end of the device, as do zero bytes.
bool JsonStream::refill()
{
    const qint64 got = m_device.read(m_buffer.data(), m_buffer.size());
    m_pos = 0;
    m_end = got > 0 ? got : 0;
    return m_end > 0;
}

// Returns -1 at the end; bytes are widened as unsigned so 0xFF cannot be mistaken for it.
int JsonStream::peek()
{
    if (m_pos == m_end && !refill())
        return -1;
    return static_cast<unsigned char>(m_buffer.at(m_pos));
}

// Used only inside strings and escapes, so running out means an unterminated string.
char JsonStream::take()
{
    const int c = peek();
    if (c < 0)
        fail("unterminated string");
    ++m_pos;
    return static_cast<char>(c);
}

void JsonStream::skipSpace()
{
    for (int c = peek(); isSpace(c); c = peek()) {
        if (c == '\n')
            ++m_line;
        ++m_pos;
    }
}

void JsonStream::expect(char c, const char* why)
{
    skipSpace();
    if (peek() != static_cast<unsigned char>(c))
        fail(why);
    ++m_pos;
}

void JsonStream::fail(const char* why) const
{
    throw SourceText::expected(m_fileName, m_line, u"JSON (" + QString::fromLatin1(why) + u')');
}

JsonStream::Kind JsonStream::next()
{
    skipSpace();
    const int c = peek();
    if (c == '{')
        return Object;
    if (c == '[')
        return Array;
    if (c == '"')
        return String;
    if (c == '-' || (c >= '0' && c <= '9'))
        return Number;
    if (c == 't' || c == 'f' || c == 'n')
        return Literal;
    fail("illegal value");
}

void JsonStream::beginObject()
{
    expect('{', "illegal value");
    m_firstOf.push_back(true);
    // Objects and arrays count together toward the limit: opening the 1025th nested one fails.
    if (m_firstOf.size() > kDeepest)
        fail("too deeply nested document");
}

// The first flag is cleared before the closing brace is checked, so "{}" ends at once, while a
// comma followed by "}" fails.
bool JsonStream::nextMember(QString& key)
{
    skipSpace();
    const bool first = m_firstOf.back();
    m_firstOf.back() = false;
    if (peek() == '}') {
        ++m_pos;
        m_firstOf.pop_back();
        return false;
    }
    if (!first) {
        expect(',', "unterminated object");
        skipSpace();
        if (peek() == '}')
            fail("object is missing after a comma");
    }
    if (peek() != '"')
        fail("unterminated object");
    key = string();
    expect(':', "missing name separator");
    return true;
}

void JsonStream::beginArray()
{
    expect('[', "illegal value");
    m_firstOf.push_back(true);
    if (m_firstOf.size() > kDeepest)
        fail("too deeply nested document");
}

bool JsonStream::nextElement()
{
    skipSpace();
    const bool first = m_firstOf.back();
    m_firstOf.back() = false;
    const int c = peek();
    if (c == ']') {
        ++m_pos;
        m_firstOf.pop_back();
        return false;
    }
    // The comma is consumed here; a trailing one as in "[1,]" is caught when next() then meets the
    // bracket.
    if (!first && c != ',')
        fail(c < 0 ? "unterminated array" : "missing value separator");
    if (!first)
        ++m_pos;
    return true;
}

// The bytes up to the next quote or backslash (or the end of what is read).
void JsonStream::appendRun(QByteArray& raw)
{
    const char* data = m_buffer.constData();
    qsizetype end = m_pos;
    while (end < m_end && data[end] != '"' && data[end] != '\\') {
        if (data[end] == '\n')
            ++m_line;
        ++end;
    }
    // Newlines inside strings are counted here, since skipSpace never sees them.
    raw.append(data + m_pos, end - m_pos);
    m_pos = end;
}

// Runs are decoded only when a quote or backslash ends them, so a character whose UTF-8 bytes span
// two buffer fills is decoded whole.
void JsonStream::appendUtf8(QString& text, QByteArray& raw)
{
    if (raw.isEmpty())
        return;
    // A byte-order mark inside a string is a character of it.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless
                               | QStringDecoder::Flag::ConvertInitialBom);
    text += decoder.decode(raw);
    if (decoder.hasError())
        fail("invalid UTF8 string");
    raw.clear();
}

void JsonStream::appendEscape(QString& text)
{
    const char c = take();
    switch (c) {
    case '"':
    case '\\':
    case '/':
        text += QLatin1Char(c);
        return;
    case 'b':
        text += u'\b';
        return;
    case 'f':
        text += u'\f';
        return;
    case 'n':
        text += u'\n';
        return;
    case 'r':
        text += u'\r';
        return;
    case 't':
        text += u'\t';
        return;
    case 'u': {
        char16_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(take());
            if (digit < 0)
                fail("invalid escape sequence");
            unit = static_cast<char16_t>(unit * 16 + digit);
        }
        text += QChar(unit);
        return;
    }
    default:
        fail("invalid escape sequence");
    }
}

QString JsonStream::string()
{
    expect('"', "illegal value");
    QString text;
    QByteArray raw;
    for (;;) {
        if (m_pos == m_end && !refill())
            fail("unterminated string");
        appendRun(raw);
        // The run stopped at the buffer's end rather than at a quote or backslash, so loop to
        // refill.
        if (m_pos == m_end)
            continue;
        const char c = m_buffer.at(m_pos++);
        // The pending raw bytes are decoded before the escape is added so the string keeps its
        // order.
        appendUtf8(text, raw);
        if (c == '"')
            return text;
        appendEscape(text);
    }
}

double JsonStream::number()
{
    skipSpace();
    QByteArray digits;
    for (int c = peek(); c >= 0 && QByteArrayView("+-0123456789.eE").contains(char(c));
         c = peek()) {
        digits += char(c);
        ++m_pos;
    }
    bool ok = false;
    const double value = digits.toDouble(&ok);
    if (!ok)
        fail("illegal number");
    return value;
}

void JsonStream::skipLiteral()
{
    skipSpace();
    QByteArray word;
    // At most five letters are read, so "trueish" reads "truei" and fails.
    for (int c = peek(); c >= 'a' && c <= 'z' && word.size() < 5; c = peek()) {
        word += char(c);
        ++m_pos;
    }
    if (word != "true" && word != "false" && word != "null")
        fail("illegal value");
}

// Recursion is bounded by the depth check in beginObject and beginArray.
void JsonStream::skipValue()
{
    QString key;
    switch (next()) {
    case Object:
        beginObject();
        while (nextMember(key))
            skipValue();
        return;
    case Array:
        beginArray();
        while (nextElement())
            skipValue();
        return;
    case String:
        string();
        return;
    case Number:
        number();
        return;
    case Literal:
        skipLiteral();
        return;
    }
}

void JsonStream::end()
{
    skipSpace();
    if (peek() >= 0)
        fail("garbage at the end of the document");
}
