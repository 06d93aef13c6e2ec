/*
 * Formats the current local time with the date and time styles of the user's locale, without
 * touching the process locale.
 */
#include "platform/base/DateTime.h"

#include <clocale>
#include <ctime>
#include <locale.h>

namespace plat {

std::string LocalDateTimeText(bool withSeconds) {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);

    // A private LC_TIME locale from the environment; the process locale is never changed.
    locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    // newlocale fails when the environment names a locale that is not installed; the C locale then
    // stands in.
    if (loc == static_cast<locale_t>(0))
        loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));

    char date[128] = {};
    char clock[128] = {};
    strftime_l(date, sizeof date, "%x", &local, loc);
    // %X follows the locale's own style, while the form without seconds is 24-hour in any locale.
    strftime_l(clock, sizeof clock, withSeconds ? "%X" : "%H:%M", &local, loc);
    if (loc != static_cast<locale_t>(0))
        freelocale(loc);

    std::string out = date;
    out += "   ";
    out += clock;
    return out;
}

} // namespace plat
