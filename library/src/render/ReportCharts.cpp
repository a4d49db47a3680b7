/*
 * Turns tallies of reports into two SVG bar charts, upright bars for days and lying bars for the
 * values of a field. Each chart scales its bars to the largest count it holds, lays them out in a
 * viewBox 640 units wide and hands the drawing to Figure, which adds the caption and the id. An
 * empty tally takes a short way through EmptySvg, so the scaling code can rely on at least one
 * entry. The day chart turns its first and last keys into day numbers, steps through the days
 * between them and turns each number back into a key, which is how gaps get their zero.
 */
#include "render/ReportCharts.h"

#include <algorithm>

#include "render/Html.h"
#include "store/ReportFilter.h"

namespace reportlib {
namespace {

// Units of the viewBox, not pixels; the page may show the drawing at another size and the
// proportions hold.
constexpr int kWidth = 640;
constexpr int kDayHeight = 150;
constexpr int kAxis = 20;  // room under the bars for the first and last day
// Enough for a leap year. A longer span is drawn from the days given, without filling its gaps.
constexpr int kMaxFilledDays = 366;
constexpr int kLabelWidth = 170;
constexpr int kRowHeight = 20;
constexpr size_t kMaxLabel = 24;

// A coordinate of the drawing, to a tenth.
Html Decimal(double value) {
  // Formatted digits hold nothing that markup would misread, so they go in raw.
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return Html::Raw(text);
}

// A label cut to a length that fits beside the bars (whole UTF-8 characters).
std::string ShortLabel(const std::string& text) {
  // Counts characters by their first byte: continuation bytes (binary 10xxxxxx) are passed over.
  // The cut falls at the first byte of the 25th character, so no character is split; a text of
  // exactly 24 comes back whole, without the ellipsis.
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (++characters > kMaxLabel) return text.substr(0, i) + "\xE2\x80\xA6";
  }
  return text;
}

Html Figure(const char* id, const std::string& caption, const Html& svg) {
  return Html("<figure class=\"chart\" id=\"") + id + "\"><figcaption>" + Text(caption) +
         "</figcaption>" + svg + "</figure>\n";
}

Html EmptySvg(int height) {
  return "<svg viewBox=\"0 0 " + Number(kWidth) + " " + Number(height) +
         "\" role=\"img\"><text x=\"8\" y=\"20\" class=\"empty\">no reports</text></svg>";
}

}  // namespace

// Expects a key that IsDay accepts, since std::stoi throws on text without digits.
int64_t DayNumber(const std::string& day) {
  // Howard Hinnant's days_from_civil.
  int64_t y = std::stoi(day.substr(0, 4));
  const int64_t m = std::stoi(day.substr(5, 2));
  const int64_t d = std::stoi(day.substr(8, 2));
  // The year is counted from March, which puts the leap day at its end. 1970-01-01 becomes year
  // 1969, era 4, year of era 369, day of year 306 and day of era 135080; 4 * 146097 + 135080 -
  // 719468 gives 0.
  y -= m <= 2;
  // Division truncates towards zero, so a negative year is shifted first to round down; yoe then
  // stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Undoes DayNumber through the same March-based year. For 0 the day of era is 135080, the year of
// era 369 and the day of year 306; mp is 10, which gives month 1, day 1 and, with the year moved
// on for January, 1970.
std::string DayText(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp + (mp < 10 ? 3 : -9);
  const int64_t y = yoe + era * 400 + (m <= 2);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(y), static_cast<int>(m),
                static_cast<int>(d));
  return text;
}

// Needs the tallies in ascending order with no day twice: the first and last entries set the span,
// and the filling loop walks the tallies and the calendar side by side.
Html DayChart(const std::vector<ReportStore::Tally>& per_day) {
  const std::string caption = "Reports per day (UTC)";
  if (per_day.empty()) return Figure("chart-days", caption, EmptySvg(kDayHeight));
  std::vector<ReportStore::Tally> days = per_day;
  // One key that is not a day turns the filling off, so DayNumber is not called on it; the tallies
  // are then drawn as they come.
  const bool well_formed = std::all_of(days.begin(), days.end(),
                                       [](const ReportStore::Tally& t) { return IsDay(t.key); });
  if (well_formed) {
    const int64_t first = DayNumber(days.front().key);
    const int64_t last = DayNumber(days.back().key);
    if (last - first < kMaxFilledDays) {
      std::vector<ReportStore::Tally> filled;
      size_t next = 0;
      for (int64_t day = first; day <= last; ++day) {
        const std::string text = DayText(day);
        // Moves on in the tallies only when the calendar reaches the next key. Tallies for the 1st
        // and the 4th give four bars, the middle two with a count of 0.
        const bool has = next < days.size() && days[next].key == text;
        filled.push_back({text, has ? days[next++].count : 0});
      }
      days = std::move(filled);
    }
  }
  // Starting at 1 keeps the division below defined when all counts are 0.
  int64_t most = 1;
  for (const auto& day : days) most = std::max(most, day.count);
  // Ten days give slots of 64 and bars of 51.2, the rest being the gap. With very many days the
  // bar stays at 1 unit, even if the slot is narrower.
  const double slot = static_cast<double>(kWidth) / days.size();
  const double bar = std::max(1.0, slot * 0.8);
  const int plot = kDayHeight - kAxis;
  Html svg = "<svg viewBox=\"0 0 " + Number(kWidth) + " " + Number(kDayHeight) +
             "\" role=\"img\" aria-label=\"" + Text(caption) + "\">";
  for (size_t i = 0; i < days.size(); ++i) {
    // The tallest bar is 116 units, leaving 14 above it for the "at most" note. A day with reports
    // gets at least 1 unit, so 2 beside 1000 (0.2 by scale) still shows, while a day with none
    // stays at 0.
    const double height = std::max(days[i].count > 0 ? 1.0 : 0.0,
                                   static_cast<double>(plot - 14) * days[i].count / most);
    svg += "<rect class=\"bar\" x=\"" + Decimal(i * slot) + "\" y=\"" + Decimal(plot - height) +
           "\" width=\"" + Decimal(bar) + "\" height=\"" + Decimal(height) + "\"><title>" +
           Text(days[i].key) + ": " + Number(days[i].count) + "</title></rect>";
  }
  svg += "<line class=\"axis\" x1=\"0\" x2=\"" + Number(kWidth) + "\" y1=\"" + Number(plot) +
         "\" y2=\"" + Number(plot) + "\"/>";
  svg += "<text x=\"0\" y=\"10\" class=\"note\">" + Number(most) + " at most</text>";
  svg += "<text x=\"0\" y=\"" + Number(kDayHeight - 4) + "\">" + Text(days.front().key) + "</text>";
  // A single day is both first and last; its name is written once.
  if (days.size() > 1) {
    svg += "<text x=\"" + Number(kWidth) + "\" y=\"" + Number(kDayHeight - 4) +
           "\" text-anchor=\"end\">" + Text(days.back().key) + "</text>";
  }
  return Figure("chart-days", caption, svg + "</svg>");
}

Html ValueChart(const std::string& field, const std::vector<ReportStore::Tally>& values,
                const std::function<std::string(const std::string&)>& link, int64_t others,
                int64_t newest, int64_t of) {
  const std::string caption =
      "Reports per " + field +
      (newest > 0 ? ", counted in the newest " + std::to_string(newest) + " of the " +
                        std::to_string(of) + " matching reports only"
                  : "");
  // A copy, so that the bar for the others can be appended and scaled with the rest.
  std::vector<ReportStore::Tally> per_value = values;
  if (others > 0) per_value.push_back({std::string(), others});
  // The bar for the others has an empty key, as a true empty value has, so the two are told apart
  // by position: from this index on it is the others.
  const size_t linked = values.size();
  const int height = std::max<int>(kRowHeight, per_value.size() * kRowHeight);
  if (per_value.empty()) return Figure("chart-values", caption, EmptySvg(kRowHeight * 2));
  int64_t most = 1;
  for (const auto& value : per_value) most = std::max(most, value.count);
  // 410 units for the longest bar; the 60 kept back hold the count written after it. With a
  // largest count of 40, a value counted 10 times gets a bar of 102.5.
  const int room = kWidth - kLabelWidth - 60;
  Html svg = "<svg viewBox=\"0 0 " + Number(kWidth) + " " + Number(height) +
             "\" role=\"img\" aria-label=\"" + Text(caption) + "\">";
  for (size_t i = 0; i < per_value.size(); ++i) {
    const auto& value = per_value[i];
    const int y = static_cast<int>(i) * kRowHeight;
    const double width = std::max(1.0, static_cast<double>(room) * value.count / most);
    const bool other = i >= linked;
    // An empty value needs a visible name, as its label is what a reader clicks. The title below
    // keeps the whole value where the label is cut.
    const std::string label =
        other ? "others" : value.key.empty() ? "(empty)" : ShortLabel(value.key);
    svg += (other ? Html("<g class=\"others\">") : "<a href=\"" + Text(link(value.key)) + "\">") +
           "<title>" + Text(other ? "others" : value.key) + ": " + Number(value.count) +
           "</title><text x=\"" + Number(kLabelWidth - 6) + "\" y=\"" + Number(y + 14) +
           "\" text-anchor=\"end\">" + Text(label) + "</text><rect class=\"bar\" x=\"" +
           Number(kLabelWidth) + "\" y=\"" + Number(y + 3) + "\" width=\"" + Decimal(width) +
           "\" height=\"" + Number(kRowHeight - 6) + "\"/><text x=\"" +
           Decimal(kLabelWidth + width + 6) + "\" y=\"" + Number(y + 14) + "\">" +
           Number(value.count) + "</text>" + (other ? "</g>" : "</a>");
  }
  return Figure("chart-values", caption, svg + "</svg>");
}

}  // namespace reportlib
