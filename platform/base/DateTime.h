#pragma once
// The date and time of the user's locale (LC_TIME only: numbers stay in the C locale), as the
// session log's BEGIN and END lines show them: date, three blanks, time.
#include <string>

namespace plat {

std::string LocalDateTimeText(bool withSeconds);

} // namespace plat
