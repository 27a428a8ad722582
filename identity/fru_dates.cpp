/*
 * Converts between calendar dates and the FRU date codes, and turns a time into the IPMI minute
 * count. MakeYmdCode and DecodeYmdCode share kLabelDays, so a code made here decodes back in the
 * label form. A YMD code carries only the year's last digit, so decoding needs a reference time to
 * pick the decade. MinutesSince1996 counts from FruTimeBase and refuses counts that need more than
 * 3 bytes.
 */
#include "identity/fru_dates.h"

#include "base/console.h"

#include <cctype>
#include <cstring>

namespace {
// Day letters of the label form: 10 to 31, skipping letters that read like digits.
constexpr char kLabelDays[] = "ABCDEFGHJKLMNPRSTVWXYZ";
static_assert(sizeof kLabelDays - 1 == 22);

int DaysInMonth(int year, int month) {
    static const int s_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // Month is 1-based. For example, February 2024 gives 29, but February 1900 gives 28, since
    // 1900 is divisible by 100 and not by 400.
    return month == 2 && leap ? 29 : s_days[month - 1];
}

int DecodeDay(char c, EYmdForm form) {
    const char u = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (u >= '1' && u <= '9') return u - '0';
    // Without this guard, strchr would find the table's terminator and turn '\0' into day 32.
    if (u == '\0') return -1;
    // In the plain form, 'A' is 10 through 'V' 31, so 'F' gives 15. In the label form the day is
    // the letter's index plus 10, so 'J' (index 8) gives 18.
    if (form == EYmdForm::Plain) return u >= 'A' && u <= 'V' ? u - 'A' + 10 : -1;
    const char* at = strchr(kLabelDays, u);
    return at != nullptr ? static_cast<int>(at - kLabelDays) + 10 : -1;
}

struct tm LocalDate(time_t t) {
    struct tm date {};
    localtime_r(&t, &date);
    return date;
}
} // namespace

std::string MakeYmdCode(const struct tm& date) {
    const int year = date.tm_year + 1900;
    const int month = date.tm_mon + 1;
    const int day = date.tm_mday;
    std::string code(3, '0');
    code[0] = static_cast<char>('0' + year % 10);
    code[1] = month <= 9 ? static_cast<char>('0' + month) : static_cast<char>('A' + month - 10);
    // Days 10 to 31 map to table indexes 0 to 21, so day 31 becomes 'Z'.
    code[2] = day <= 9 ? static_cast<char>('0' + day) : kLabelDays[day - 10];
    return code;
}

bool DecodeYmdCode(const char* code, EYmdForm form, time_t today, struct tm& date) {
    if (!isdigit(static_cast<unsigned char>(code[0]))) {
        PrtErr("Invalid CSSN. Incorrect MDT Year '%c'", code[0]);
        return false;
    }
    const char m = code[1];
    // isxdigit also admits 'D' to 'F', which give 13 to 15 and fail the range check; any other
    // character gives 0.
    const int month = isdigit(static_cast<unsigned char>(m)) ? m - '0'
                      : isxdigit(static_cast<unsigned char>(m))
                          ? toupper(static_cast<unsigned char>(m)) - 'A' + 10
                          : 0;
    if (month < 1 || month > 12) {
        PrtErr("Invalid Month %d", month);
        return false;
    }
    const int day = DecodeDay(code[2], form);
    if (day < 1) {
        PrtErr("Invalid Day: '%c'", code[2]);
        return false;
    }
    const struct tm now = LocalDate(today);
    int year = (now.tm_year + 1900) / 10 * 10 + (code[0] - '0');
    const int todayKey = (now.tm_year + 1900) * 10000 + (now.tm_mon + 1) * 100 + now.tm_mday;
    // With today 2025-03-10, digit 7 first gives 2027, which lies after today, so the year becomes
    // 2017. Digit 5 with 03-10 stays 2025.
    if (year * 10000 + month * 100 + day > todayKey) year -= 10;
    // A day the month lacks would roll over into the next month: refuse it like a bad letter.
    if (day > DaysInMonth(year, month)) {
        PrtErr("Invalid Day: '%c'", code[2]);
        return false;
    }
    date = {};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    date.tm_isdst = -1;
    // mktime fills tm_wday and tm_yday, which the %V week in MakeWeekYearCode depends on.
    mktime(&date);
    return true;
}

std::string MakeWeekYearCode(const struct tm& date) {
    char week[8];
    strftime(week, sizeof week, "%V", &date);
    char code[16];
    // Week "07" of 2025 gives "0725".
    snprintf(code, sizeof code, "%2s%02u", week, static_cast<unsigned>((date.tm_year + 1900) % 100));
    return code;
}

time_t FruTimeBase() {
    struct tm base {};
    base.tm_year = 96;
    base.tm_mday = 1;
    base.tm_isdst = -1;
    return mktime(&base);
}

bool MinutesSince1996(time_t t, uint32_t& minutes) {
    const double seconds = difftime(t, FruTimeBase());
    if (seconds < 0) return false;
    const double whole = seconds / 60;
    // 0x1000000 is 2^24, the first count that does not fit in 3 bytes.
    if (whole >= 0x1000000) return false;
    minutes = static_cast<uint32_t>(whole);
    return true;
}
