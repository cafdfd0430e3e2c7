// The hidden data of a journal line: splitting never fails, and an id and a
// password put together come apart again.
#include "fuzzinput.h"
#include "core/journals/journalitem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const size_t idLength = input.byte();
    const QString text = input.restAsUtf16();
    const QString separator = QString::fromUtf16(JournalItem::kSeparator);

    const QStringList pieces = JournalItem::split(text);
    fuzzCheck(pieces.join(separator) == text, u"split does not join back: " + unitsOf(text));
    JournalItem::parts(text);

    const QString id = text.left(static_cast<qsizetype>(idLength));
    const QString password = text.mid(id.size());
    const JournalItem::Parts parts = JournalItem::parts(JournalItem::make(id, password));
    // An id ending in "||TmMlspnkoqg809" or "||TmMlspnkoqg809|" has the
    // separator complete its tail, and the split comes early. Journal ids are
    // numbers, so only other ids need to come back.
    const bool idComesBack = JournalItem::make(id, {}).indexOf(separator) == id.size();
    fuzzCheck(idComesBack || id.contains(u'|'), u"id without a bar " + unitsOf(id));
    if (idComesBack)
        fuzzCheck(parts.journalId == id,
                  u"id " + unitsOf(id) + u" comes back as " + unitsOf(parts.journalId));
    if (idComesBack && !password.contains(separator))
        fuzzCheck(parts.storedPassword == password,
                  u"password " + unitsOf(password) + u" comes back as "
                      + unitsOf(parts.storedPassword));
    return 0;
}
