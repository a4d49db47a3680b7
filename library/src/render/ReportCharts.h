// The overview above the table: bar charts of the filtered set drawn on the
// server as inline SVG, so the page needs no script, font or picture from
// anywhere else. Text in the charts takes the page's own type (the
// stylesheet). Pure functions; every text is escaped.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "render/Html.h"
#include "store/ReportStore.h"

namespace reportlib {

// Reports per day, oldest day on the left; days without reports between the
// first and the last are drawn as empty (up to a year of days).
Html DayChart(const std::vector<ReportStore::Tally>& per_day);

// Reports per value of one field, the most frequent on top; each bar links to
// `link(value)` (the view narrowed to that value); `others`, when not 0, is
// drawn last as the bar of every other value (without a link). A chart
// counted in the `newest` of the `of` reports (0: in all of them) says so
// in its caption.
Html ValueChart(const std::string& field, const std::vector<ReportStore::Tally>& per_value,
                const std::function<std::string(const std::string&)>& link, int64_t others = 0,
                int64_t newest = 0, int64_t of = 0);

// Days since 1970-01-01 of a "YYYY-MM-DD" day, and back.
int64_t DayNumber(const std::string& day);
std::string DayText(int64_t day_number);

}  // namespace reportlib
