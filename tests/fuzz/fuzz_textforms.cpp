// Date and time text forms: any typed text parses without a crash, and the
// text of any date or time the entry dialog can hold parses back to it.
#include "fuzzinput.h"
#include "core/store/textforms.h"

#include <vector>

namespace {

struct LocaleForms {
    QLocale locale;
    TextForms forms;
};

// Latin, native and mixed digits; day-month-year, month-day-year and
// year-month-day orders; 12- and 24-hour clocks with the day period before or
// after the time.
const std::vector<LocaleForms>& allForms()
{
    static const std::vector<LocaleForms> all = [] {
        std::vector<LocaleForms> out;
        for (const char16_t* name : {u"en_US", u"de_DE", u"fr_FR", u"ja_JP", u"en_GB", u"ko_KR",
                                     u"ar_EG", u"fa_IR", u"hi_IN", u"zh_CN"}) {
            const QLocale locale(QString::fromUtf16(name));
            out.push_back({locale, TextForms(locale)});
        }
        return out;
    }();
    return all;
}

// The entry dialog's date editor holds dates from 100-01-01 to 9999-12-31.
QDate dateFrom(uint32_t number)
{
    const qint64 first = QDate(100, 1, 1).toJulianDay();
    const qint64 last = QDate(9999, 12, 31).toJulianDay();
    return QDate::fromJulianDay(first + number % (last - first + 1));
}

void checkDate(const TextForms& forms, QDate date)
{
    const QString text = forms.dateText(date);
    fuzzCheck(forms.parseDate(text) == date,
              date.toString(Qt::ISODate) + u" as " + unitsOf(text) + u" parses as "
                  + forms.parseDate(text).toString(Qt::ISODate));
    fuzzCheck(forms.storedDateText(TextForms::isoDate(date)) == text,
              u"stored date text of " + date.toString(Qt::ISODate));
    fuzzCheck(TextForms::fromIsoDate(TextForms::isoDate(date)) == date,
              u"ISO round trip of " + date.toString(Qt::ISODate));
}

void checkTime(const TextForms& forms, const QLocale& locale, QTime time)
{
    const QString text = forms.timeText(time);
    fuzzCheck(forms.parseTime(text) == time,
              time.toString(Qt::ISODate) + u" as " + unitsOf(text) + u" parses as "
                  + forms.parseTime(text).toString(Qt::ISODate));
    fuzzCheck(text == locale.toString(time, forms.timeFormat()),
              u"time text of " + time.toString(Qt::ISODate) + u" differs from QLocale's");
    fuzzCheck(forms.storedTimeText(TextForms::isoTime(time)) == text,
              u"stored time text of " + time.toString(Qt::ISODate));
    fuzzCheck(TextForms::fromIsoTime(TextForms::isoTime(time)) == time,
              u"ISO round trip of " + time.toString(Qt::ISODate));
}

// Whatever a typed text parses as, that value's own text parses back to it.
void checkTypedText(const TextForms& forms, const QString& text)
{
    const QDate date = forms.parseDate(text);
    if (date.isValid() && date.year() >= 100 && date.year() <= 9999)
        fuzzCheck(forms.parseDate(forms.dateText(date)) == date, u"typed date " + unitsOf(text));
    const QTime time = forms.parseTime(text);
    if (time.isValid())
        fuzzCheck(forms.parseTime(forms.timeText(time)) == time, u"typed time " + unitsOf(text));
    forms.storedDateText(text);
    forms.storedTimeText(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const LocaleForms& pick = allForms()[input.byte() % allForms().size()];
    checkDate(pick.forms, dateFrom(input.number(3)));
    checkTime(pick.forms, pick.locale,
              QTime(0, 0).addSecs(static_cast<int>(input.number(3) % 86400)));

    const bool utf16 = input.byte() % 2 == 0;
    const QString text = utf16 ? input.restAsUtf16() : QString::fromUtf8(input.restAsBytes());
    checkTypedText(pick.forms, text);
    return 0;
}
