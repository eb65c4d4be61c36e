// The tally as a web page: the same numbers as the text tally, drawn as one SVG bar chart per
// question, in a page that needs nothing but itself (no script, no font, no picture fetched).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "maker/report.h"

namespace maker {
namespace {

// The chart's geometry, in SVG units (pixels at scale 1).
constexpr int kLabelWidth = 230;  // the answers, right-aligned against the bars
constexpr int kBarArea = 400;     // the largest count's bar
// Room right of the longest bar for its count and percentage: that text starts at 230 + 400 + 6 =
// 636 of the 730 units.
constexpr int kNumbersWidth = 100;
constexpr int kRowHeight = 24;
constexpr int kBarHeight = 16;
constexpr std::size_t kLabelCharacters = 30;  // a longer answer is cut, whole in its tooltip

// Goes into the style element unescaped, so it must hold no closing style tag. Its class names
// must match those written by WriteTallyHtml. With the chart's viewBox, the max-width and height
// rules shrink a chart to a narrow window in proportion.
constexpr const char kStyle[] =
    "body{font-family:sans-serif;margin:2em auto;max-width:50em;padding:0 1em;"
    "color:#222;background:#fff}"
    "h1{font-size:1.5em;margin-bottom:.2em}"
    "h2{font-size:1.1em;margin:1.6em 0 .4em}"
    ".period,.note,.more,.none{color:#555;margin:.3em 0}"
    ".count{font-weight:normal;color:#555}"
    "svg{display:block;max-width:100%;height:auto}"
    "svg text{font-size:13px;fill:#222}"
    "svg rect{fill:#3a6ea5}";

// Text for an element or an attribute: & < > " ' as references.
std::string Escape(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  // Going byte by byte is enough for UTF-8: the bytes of a multi-byte character are all 0x80 or
  // above, so none equals one of these five.
  for (const char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// At most `width` characters of UTF-8 text; a longer one is cut and ends in an ellipsis.
std::string Cut(std::string_view utf8, std::size_t width) {
  // Bytes of the form 10xxxxxx continue a character and are not counted. The loop stops at the
  // first byte of character width + 1, so "abcd" at width 3 stops at 'd', steps back over 'c' and
  // gives "ab" and the ellipsis. `width` must be at least 1 for that step back.
  std::size_t kept = 0;
  std::size_t at = 0;
  for (; at < utf8.size(); ++at) {
    if ((static_cast<uint8_t>(utf8[at]) & 0xC0) == 0x80) continue;
    if (kept == width) break;
    ++kept;
  }
  if (at == utf8.size()) return std::string(utf8);
  // Room for the ellipsis: give back the last character kept.
  do {
    --at;
  } while (at > 0 && (static_cast<uint8_t>(utf8[at]) & 0xC0) == 0x80);
  return std::string(utf8.substr(0, at)) + "\u2026";
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string Count(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// "DEM" of "QUESTDEM.ASW".
std::string QuestionnaireId(const std::string& answer_file) {
  std::string id = answer_file;
  if (id.rfind("QUEST", 0) == 0) id.erase(0, 5);
  // The length is tested first: for a shorter id, size() - 4 would wrap round and compare would
  // throw.
  if (id.size() >= 4 && id.compare(id.size() - 4, 4, ".ASW") == 0) id.resize(id.size() - 4);
  return id;
}

std::string Period(const ShownRecords& shown) {
  // With no record shown there are no dates to name, so this comes before they are used.
  if (shown.count == 0) return "No saves";
  const std::string& first = shown.first_date;
  const std::string& last = shown.last_date;
  const std::string saves = Count(shown.count, "save", "saves");
  return first == last ? saves + " on " + first : saves + " from " + first + " to " + last;
}

// Needs at least one shown answer, the largest count first: front() sets the scale, and a later
// larger count would run past the bar area. WriteTallyHtml passes over columns without answers
// before it calls this.
std::string Chart(const TallyColumn& c) {
  const std::size_t largest = c.shown.front().count;
  const int width = kLabelWidth + kBarArea + kNumbersWidth;
  const int height = static_cast<int>(c.shown.size()) * kRowHeight;
  std::string out = "<svg width=\"" + std::to_string(width) + "\" height=\"" +
                    std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
                    std::to_string(height) + "\" role=\"img\" aria-label=\"" + Escape(c.title) +
                    "\">\n";
  for (std::size_t i = 0; i < c.shown.size(); ++i) {
    const TallyShown& g = c.shown[i];
    const std::string answer = g.answer.empty() ? "(empty)" : g.answer;
    // Worked out in floating point, so small counts keep their fraction: 3 of a largest 8 gives
    // 400 * 3 / 8 = 150.0.
    const double bar =
        static_cast<double>(kBarArea) * static_cast<double>(g.count) / static_cast<double>(largest);
    const int top = static_cast<int>(i) * kRowHeight;
    // An SVG text's y is its baseline, so 5 below the row's middle centres the text by eye: row 1
    // has top 24 and base 41.
    const int base = top + kRowHeight / 2 + 5;
    const std::string numbers = std::to_string(g.count) + " (" + std::to_string(g.percent) + "%)";
    out += "<g class=\"bar\" data-count=\"" + std::to_string(g.count) + "\" data-percent=\"" +
           std::to_string(g.percent) + "\"><title>" + Escape(answer) + ": " + numbers + "</title>";
    // Cut before escaping: the other way round, a reference such as that for & would count as
    // several characters and could be cut in half.
    out += "<text x=\"" + std::to_string(kLabelWidth - 8) + "\" y=\"" + std::to_string(base) +
           "\" text-anchor=\"end\">" + Escape(Cut(answer, kLabelCharacters)) + "</text>";
    out += "<rect x=\"" + std::to_string(kLabelWidth) + "\" y=\"" +
           std::to_string(top + (kRowHeight - kBarHeight) / 2) + "\" width=\"" + Number(bar) +
           "\" height=\"" + std::to_string(kBarHeight) + "\"/>";
    out += "<text x=\"" + Number(kLabelWidth + bar + 6) + "\" y=\"" + std::to_string(base) + "\">" +
           numbers + "</text></g>\n";
  }
  return out + "</svg>\n";
}

}  // namespace

// The page is built in memory and written only after the count succeeds, so a failed read leaves
// `stream` untouched. The returned status covers reading only; a failed write shows in the
// stream's own state, which the caller must check.
platform::Status WriteTallyHtml(const Report& report, const ShownRecords& shown,
                                const RecordWalk& walk, std::ostream& stream) {
  std::vector<TallyColumn> columns;
  if (platform::Status error = CountTally(report, shown, walk, &columns); !error.ok()) return error;
  const std::string title = "Questionnaire " + QuestionnaireId(report.answer_file);
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
      Escape(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<h1>" +
      Escape(title) + "</h1>\n<p class=\"period\">" + Escape(Period(shown)) + "</p>\n";
  for (const TallyColumn& c : columns) {
    out += "<section>\n<h2>" + Escape(c.title) + " <span class=\"count\">(" +
           Count(c.answers, "answer", "answers") + ")</span></h2>\n";
    // Must come before Chart, which cannot draw an empty column; this branch closes its own
    // section.
    if (c.answers == 0) {
      out += "<p class=\"none\">no answers</p>\n</section>\n";
      continue;
    }
    // "five" is fixed text, not taken from c.shown, so it has to be kept in step with how many
    // answers CountTally shows.
    if (c.mostly_distinct) {
      out += "<p class=\"note\">" + std::to_string(c.distinct) +
             " different answers; the five most common:</p>\n";
    }
    out += Chart(c);
    if (c.not_shown > 0) {
      out += "<p class=\"more\">\u2026 and " + std::to_string(c.not_shown) + " more</p>\n";
    }
    out += "</section>\n";
  }
  stream << out << "</body>\n</html>\n";
  return platform::Status();
}

// The same page for a report whose records are already loaded, walked from report.records instead
// of being read again from the file.
std::string TallyHtml(const Report& report) {
  std::ostringstream out;
  // Records held in memory: no read to fail.
  (void)WriteTallyHtml(report, Shown(report), WalkRecords(report.records), out);
  return out.str();
}

}  // namespace maker
