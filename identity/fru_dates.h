// Date codes of FRU templates.
//
// A YMD code is three characters: the last digit of the year, the month (1-9, then A-C for 10 to
// 12) and the day (1-9, then letters for 10 to 31). Label serial numbers use letters without I, O,
// Q and U (the label form); older date fields use A to V (the plain form). A week-year code is
// four digits WWYY: the ISO 8601 week number and the year modulo 100. The IPMI manufacturing date
// is a 3-byte count of minutes since 1996-01-01 00:00 local time.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

enum class EYmdForm { Label, Plain };

// The YMD code of a date in the label form.
std::string MakeYmdCode(const struct tm& date);
// Decodes a YMD code into a local date at 00:00:00. The year is the decade of `today` plus the
// digit, ten years earlier when that date would lie after today. A bad character prints its error
// line ("Invalid CSSN. Incorrect MDT Year '%c'", "Invalid Month %d", "Invalid Day: '%c'") and
// gives false; so does a day the month does not have.
bool DecodeYmdCode(const char* code, EYmdForm form, time_t today, struct tm& date);
// "WWYY" of a date.
std::string MakeWeekYearCode(const struct tm& date);

// 1996-01-01 00:00:00 local time, the moment the minutes field counts from.
time_t FruTimeBase();
// Whole minutes from 1996-01-01 00:00 local time to t; false when t lies before that base or the
// count does not fit in 3 bytes (after 2027-11-24).
bool MinutesSince1996(time_t t, uint32_t& minutes);
