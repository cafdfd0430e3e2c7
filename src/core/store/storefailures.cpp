// How the store fails: the engine's failures described for the user, and the
// texts that cannot be stored as they are.

#include "core/store/storefailures.h"

#include <sqlite3.h>

namespace StoreFailures {

// The extended result code is masked to its low byte, the primary code, so that every extended
// BUSY, LOCKED or READONLY variant gets the same explanation. Any other code returns the engine's
// message unchanged, with nothing added.
QString describe(int code, const QString& message)
{
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("The journal database is busy: another program is using it. "
                              "Nothing was changed; try again in a moment. (%1)")
            .arg(message);
    case SQLITE_READONLY:
        return QStringLiteral("The journal database cannot be changed: its file or folder is "
                              "read-only for you. Nothing was changed. (%1)")
            .arg(message);
    default:
        return message;
    }
}

// The extended code is passed on as it is, since describe does the masking itself; the engine's
// message is read as UTF-8.
StoreError errorOf(const SQLite::Exception& failure)
{
    return StoreError(
        describe(failure.getExtendedErrorCode(), QString::fromUtf8(failure.getErrorStr())));
}

void requireStorable(const QString& text)
{
    // An empty problem means the text can be stored; any other result is the user-facing message,
    // thrown as it is.
    const QString problem = JournalStore::unstorableText(text, QStringLiteral("The text"));
    if (!problem.isEmpty())
        throw StoreError(problem);
}

} // namespace StoreFailures

QString JournalStore::unstorableText(const QString& text, const QString& subject)
{
    // Counts the UTF-8 length from the UTF-16 units without converting: one byte below 0x80, two
    // below 0x800, three otherwise. A high surrogate followed by a low one counts three plus one,
    // so four. For example, "é" followed by an emoji pair gives 2 + 3 + 1 = 6.
    qsizetype utf8Bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        utf8Bytes += unit.unicode() < 0x80 ? 1 : unit.unicode() < 0x800 ? 2 : 3;
        // A low surrogate, or a high one with no low after it, is refused. The position is the
        // 1-based unit index and the code is in upper-case hex; a lone high surrogate as the third
        // unit reports position 3.
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            ++utf8Bytes; // four bytes for the pair
        } else if (unit.isSurrogate())
            return QStringLiteral("%1 contains an invalid character at position %2 (U+%3, half "
                                  "of a character pair), which cannot be stored. Remove it and "
                                  "try again.")
                .arg(subject, QString::number(i + 1),
                     QString::number(unit.unicode(), 16).toUpper());
    }
    // The limit is in UTF-8 bytes, and both figures are shown as megabytes of 1e6 bytes with one
    // decimal.
    if (utf8Bytes > kLongestTextBytes)
        return QStringLiteral("%1 is too long: Quillvane keeps at most %2 MB of text in one, "
                              "and this holds %3 MB. Split it into shorter ones and try again.")
            .arg(subject, QString::number(double(kLongestTextBytes) / 1e6, 'f', 1),
                 QString::number(double(utf8Bytes) / 1e6, 'f', 1));
    return {};
}
