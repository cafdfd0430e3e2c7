#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Helpers shared by the fuzz targets: turning the fuzzer's bytes into values,
// and failing loudly so that libFuzzer keeps the input.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    // The next byte, or 0 once the input is used up.
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }

    // The next `count` bytes as a little-endian number.
    uint32_t number(int count)
    {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value |= static_cast<uint32_t>(byte()) << (8 * i);
        return value;
    }

    // The rest as UTF-16 code units, lone surrogates and all; an odd last byte
    // is dropped.
    QString restAsUtf16()
    {
        QString text;
        while (m_at + 1 < m_size) {
            text.append(QChar(static_cast<char16_t>(m_data[m_at] | (m_data[m_at + 1] << 8))));
            m_at += 2;
        }
        m_at = m_size;
        return text;
    }

    // The rest as bytes.
    QByteArray restAsBytes()
    {
        const auto* begin = reinterpret_cast<const char*>(m_data + m_at);
        const QByteArray bytes(begin, static_cast<qsizetype>(m_size - m_at));
        m_at = m_size;
        return bytes;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Shows what went wrong and aborts, which libFuzzer reports as a crash.
[[noreturn]] inline void fuzzFailure(const QString& what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what.toUtf8().constData());
    std::abort();
}

inline void fuzzCheck(bool ok, const QString& what)
{
    if (!ok)
        fuzzFailure(what);
}

// Code units in hex, for failure messages about texts that may not print.
inline QString unitsOf(const QString& text)
{
    QString out;
    for (QChar c : text)
        out += QString::number(c.unicode(), 16).rightJustified(4, u'0') + u' ';
    return u'"' + text + u"\" [" + out.trimmed() + u']';
}
