#include "core/export/documentwriters.h"

#include "core/common/failure.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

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

void saveDocument(const QString& fileName, const std::function<void(QIODevice&)>& write)
{
    ReplaceableTarget target(fileName);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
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

bool isPlainRtf(char16_t unit)
{
    return unit >= 0x20 && unit <= 0x7e && unit != u'\\' && unit != u'{' && unit != u'}';
}

// Appends the run of characters that RTF takes as they are, from `from`;
// returns where the run ends.
qsizetype appendPlainRun(QByteArray& rtf, const QString& text, qsizetype from)
{
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype end = from;
    while (end < text.size() && isPlainRtf(units[end]))
        ++end;
    const qsizetype at = rtf.size();
    rtf.resize(at + (end - from));
    char* out = rtf.data() + at;
    for (qsizetype i = from; i < end; ++i)
        *out++ = static_cast<char>(units[i]);
    return end;
}

} // namespace

QByteArray rtfDocument(const QString& text)
{
    QByteArray rtf("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1"
                   "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n");
    rtf.reserve(rtf.size() + text.size() * 2 + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (isPlainRtf(unit)) {
            i = appendPlainRun(rtf, text, i) - 1;
            continue;
        }
        switch (unit) {
        case u'\r':
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            [[fallthrough]];
        case u'\n':
            rtf += "\\par\r\n";
            break;
        case u'\t':
            rtf += "\\tab ";
            break;
        case u'\\':
        case u'{':
        case u'}':
            rtf += '\\';
            rtf += static_cast<char>(unit);
            break;
        default:
            if (unit < 0x20 || unit > 0x7e)
                appendRtfEscape(rtf, unit);
            else
                rtf += static_cast<char>(unit);
        }
    }
    rtf += "}\r\n";
    return rtf;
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
