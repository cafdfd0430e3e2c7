#include "core/export/documentwriters.h"

#include "core/common/failure.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <optional>

namespace {

void writeAll(QIODevice& device, const QByteArray& bytes)
{
    qsizetype done = 0;
    // A short write is followed by another, which then reports the reason.
    while (done < bytes.size()) {
        const qint64 written = device.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            throw ProcedureFailure(u"The document could not be written: " + device.errorString());
        done += written;
    }
}

ProcedureFailure cannotSave(const QString& fileName, const QString& reason)
{
    return ProcedureFailure(QStringLiteral("Cannot save %1: %2").arg(fileName, reason));
}

// QSaveFile refuses a target its user may not write, and the replacement
// should be an ordinary writable file: a read-only target gets the owner's
// write permission for the save, and has its old permissions back when the
// save fails.
class ReplaceableTarget {
public:
    explicit ReplaceableTarget(const QString& fileName)
        : m_fileName(fileName)
    {
        const QFileInfo target(fileName);
        if (!target.isFile() || target.permissions().testFlag(QFileDevice::WriteOwner))
            return;
        const QFileDevice::Permissions ownGroupOther = target.permissions()
            & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        if (QFile::setPermissions(fileName, ownGroupOther | QFileDevice::WriteOwner))
            m_oldPermissions = ownGroupOther;
    }
    ~ReplaceableTarget()
    {
        if (m_oldPermissions && !m_replaced)
            QFile::setPermissions(m_fileName, *m_oldPermissions);
    }
    ReplaceableTarget(const ReplaceableTarget&) = delete;
    ReplaceableTarget& operator=(const ReplaceableTarget&) = delete;

    void replaced() { m_replaced = true; }

private:
    QString m_fileName;
    std::optional<QFileDevice::Permissions> m_oldPermissions;
    bool m_replaced = false;
};

// An export holds entries in the clear: only its owner may read it. A new
// file is 0600; a replaced one keeps its owner's permissions (with write) and
// loses the group's and others'.
QFileDevice::Permissions privateModeFor(const QString& fileName)
{
    constexpr QFileDevice::Permissions ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QFileInfo target(fileName);
    const QFileDevice::Permissions kept =
        target.isFile() ? target.permissions() & ownerOnly : QFileDevice::Permissions();
    return kept | QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}

void saveDocument(const QString& fileName, const std::function<void(QIODevice&)>& write)
{
    ReplaceableTarget target(fileName);
    const QFileDevice::Permissions mode = privateModeFor(fileName);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw cannotSave(fileName, file.errorString());
    // Before any byte is written.
    if (!file.setPermissions(mode))
        throw cannotSave(fileName, file.errorString());
    try {
        write(file);
    } catch (const ProcedureFailure&) {
        throw cannotSave(fileName, file.errorString());
    }
    if (!file.commit())
        throw cannotSave(fileName, file.errorString());
    target.replaced();
}

const char kRtfHeader[] = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1"
                          "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n";
const char kRtfEnd[] = "}\r\n";

void appendRtfEscape(QByteArray& rtf, char16_t unit)
{
    // RTF takes a signed 16-bit number; the "?" is what a reader without
    // Unicode shows instead.
    char escape[12] = {'\\', 'u'};
    char* end = std::to_chars(escape + 2, escape + sizeof escape - 1,
                              static_cast<int>(static_cast<qint16>(unit)))
                    .ptr;
    *end++ = '?';
    rtf.append(escape, end - escape);
}

constexpr bool isPlainRtf(char16_t unit)
{
    return unit >= 0x20 && unit <= 0x7e && unit != u'\\' && unit != u'{' && unit != u'}';
}

// isPlainRtf of every byte, looked up: the scan of a long text is the bulk of
// the work.
constexpr std::array<bool, 256> kPlainRtfBytes = [] {
    std::array<bool, 256> plain{};
    for (std::size_t byte = 0; byte < plain.size(); ++byte)
        plain[byte] = isPlainRtf(static_cast<char16_t>(byte));
    return plain;
}();

bool isPlainRtf(uchar byte)
{
    return kPlainRtfBytes[byte];
}

// Appends the run of characters that RTF takes as they are, from `from`;
// returns where the run ends. A unit is a UTF-16 code unit or a UTF-8 byte
// (unsigned): the plain characters are ASCII, the same in both.
template <typename Unit>
const Unit* appendPlainRun(QByteArray& rtf, const Unit* from, const Unit* end)
{
    const Unit* runEnd = from;
    while (runEnd < end && isPlainRtf(*runEnd))
        ++runEnd;
    const qsizetype at = rtf.size();
    rtf.resize(at + (runEnd - from));
    std::transform(from, runEnd, rtf.data() + at,
                   [](Unit unit) { return static_cast<char>(unit); });
    return runEnd;
}

// Appends the RTF form of the ASCII character at `at`, one that is not plain;
// returns where the next character begins (a CR LF is one line break).
template <typename Unit>
const Unit* appendAsciiControl(QByteArray& rtf, const Unit* at, const Unit* end)
{
    switch (*at) {
    case '\r':
        if (at + 1 < end && at[1] == '\n')
            ++at;
        [[fallthrough]];
    case '\n':
        rtf += "\\par\r\n";
        break;
    case '\t':
        rtf += "\\tab ";
        break;
    case '\\':
    case '{':
    case '}':
        rtf += '\\';
        rtf += static_cast<char>(*at);
        break;
    default:
        appendRtfEscape(rtf, *at);
    }
    return at + 1;
}

void appendRtfBody(QByteArray& rtf, const QString& text)
{
    const char16_t* at = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* const end = at + text.size();
    while (at < end) {
        at = appendPlainRun(rtf, at, end);
        if (at == end)
            break;
        if (*at < 0x80) {
            at = appendAsciiControl(rtf, at, end);
        } else {
            appendRtfEscape(rtf, *at);
            ++at;
        }
    }
}

// One character read from UTF-8 as QString::fromUtf8 reads it: a well-formed
// sequence gives its code point; anything else gives U+FFFD for its first byte
// alone, and reading goes on at the next byte.
struct Utf8Character {
    char32_t codePoint;
    qsizetype length;
};

// The length of the sequence a byte begins; 0 for a byte that begins none.
qsizetype sequenceLength(uchar lead)
{
    if (lead >= 0xf8)
        return 0;
    if (lead >= 0xf0)
        return 4;
    if (lead >= 0xe0)
        return 3;
    return lead >= 0xc0 ? 2 : 0;
}

Utf8Character readUtf8Character(const uchar* at, const uchar* end)
{
    constexpr Utf8Character invalid{QChar::ReplacementCharacter, 1};
    constexpr char32_t smallestOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
    const uchar lead = *at;
    const qsizetype length = sequenceLength(lead);
    if (length == 0 || end - at < length)
        return invalid;
    char32_t codePoint = lead & (0x7f >> length);
    for (qsizetype i = 1; i < length; ++i) {
        if ((at[i] & 0xc0) != 0x80)
            return invalid;
        codePoint = (codePoint << 6) | (at[i] & 0x3f);
    }
    if (codePoint < smallestOfLength[length] || QChar::isSurrogate(codePoint)
        || codePoint > QChar::LastValidCodePoint)
        return invalid;
    return {codePoint, length};
}

// Appends the \uN? escapes of the character at `at`, one per UTF-16 code unit;
// returns where the next character begins.
const uchar* appendNonAscii(QByteArray& rtf, const uchar* at, const uchar* end)
{
    const Utf8Character character = readUtf8Character(at, end);
    if (QChar::requiresSurrogates(character.codePoint)) {
        appendRtfEscape(rtf, QChar::highSurrogate(character.codePoint));
        appendRtfEscape(rtf, QChar::lowSurrogate(character.codePoint));
    } else {
        appendRtfEscape(rtf, static_cast<char16_t>(character.codePoint));
    }
    return at + character.length;
}

// The RTF bytes of a document, kept whole or handed to a device in pieces
// as they grow.
class RtfOutput {
public:
    explicit RtfOutput(QIODevice* device = nullptr)
        : m_device(device)
        , m_bytes(kRtfHeader)
    {
    }

    QByteArray& bytes() { return m_bytes; }

    void writeIfLarge()
    {
        if (!m_device || m_bytes.size() < kPieceBytes)
            return;
        writeAll(*m_device, m_bytes);
        m_bytes.resize(0); // keeps the buffer for the next piece
    }

    QByteArray finish()
    {
        m_bytes += kRtfEnd;
        if (m_device) {
            writeAll(*m_device, m_bytes);
            m_bytes.clear();
        }
        return std::move(m_bytes);
    }

private:
    static constexpr qsizetype kPieceBytes = 1 << 20;
    QIODevice* m_device;
    QByteArray m_bytes;
};

// The text as QString::fromUtf8 reads it, which drops a byte-order mark at the
// start.
void writeRtfBody(RtfOutput& output, const QByteArray& utf8)
{
    const uchar* at = reinterpret_cast<const uchar*>(utf8.constData());
    const uchar* const end = at + utf8.size();
    if (utf8.startsWith("\xef\xbb\xbf"))
        at += 3;
    while (at < end) {
        at = appendPlainRun(output.bytes(), at, end);
        if (at == end)
            break;
        at = *at < 0x80 ? appendAsciiControl(output.bytes(), at, end)
                        : appendNonAscii(output.bytes(), at, end);
        output.writeIfLarge();
    }
}

} // namespace

void SaveDocument(const QString& fileName, const std::function<void(QIODevice&)>& write)
{
    saveDocument(fileName, write);
}

QByteArray rtfDocument(const QString& text)
{
    QByteArray rtf(kRtfHeader);
    rtf.reserve(rtf.size() + text.size() * 2 + 8);
    appendRtfBody(rtf, text);
    rtf += kRtfEnd;
    return rtf;
}

QByteArray rtfDocument(const QByteArray& utf8)
{
    RtfOutput output;
    output.bytes().reserve(output.bytes().size() + utf8.size() * 5 / 4 + 8);
    writeRtfBody(output, utf8);
    return output.finish();
}

void WriteTextFile(const QString& text, QIODevice& device)
{
    writeAll(device, text.toUtf8());
}

void WriteTextFile(const QString& text, const QString& fileName)
{
    saveDocument(fileName, [&text](QIODevice& device) { WriteTextFile(text, device); });
}

void WriteTextFile(const QByteArray& utf8, const QString& fileName)
{
    saveDocument(fileName, [&utf8](QIODevice& device) { writeAll(device, utf8); });
}

void SaveWordDocument(QIODevice& device, const QString& text)
{
    writeAll(device, rtfDocument(text));
}

void SaveWordDocument(const QString& fileName, const QString& text)
{
    saveDocument(fileName, [&text](QIODevice& device) { SaveWordDocument(device, text); });
}

void SaveWordDocument(QIODevice& device, const QByteArray& utf8)
{
    RtfOutput output(&device);
    writeRtfBody(output, utf8);
    output.finish();
}

void SaveWordDocument(const QString& fileName, const QByteArray& utf8)
{
    saveDocument(fileName, [&utf8](QIODevice& device) { SaveWordDocument(device, utf8); });
}
