/*
 * Turns finished exposure figures into one HTML page, scaling values for display and plotting but
 * deciding nothing itself. WriteReport builds the page top to bottom in a single string: the
 * conclusion, the settings, a section for each set of figures, the spatial average if there is
 * one, and a note on the method; one write then sends it to the stream, which stays open for the
 * caller. Data text passes through Html once, while the other helpers return markup that must not
 * be escaped again. The class names that Plot and StatementClass emit are styled by the sheet
 * inside WriteReport, so the two have to change together.
 */
#include "ReportWriter.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "../common/Text.h"
#include "Format.h"

namespace Exposure {

namespace {

// Escapes byte by byte after the conversion to UTF-8. The four characters replaced are ASCII and
// never occur inside a multibyte sequence, so other letters pass through whole. The single quote
// is left as it is, so attributes filled from here must use double quotes. A second pass would
// show "&amp;" to the reader.
std::string Html(const std::string &text) {
    std::string out;
    for (char c : AsUtf8(text)) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Only the exact text "W/m2" gets the raised 2; other units are escaped as they stand. The result
// is markup in either case.
std::string HtmlUnits(const std::string &units) {
    return units == "W/m2" ? "W/m&sup2;" : Html(units);
}

// The field and its running average against the reference level, as inline
// SVG: no script and no fetch, so the report prints and opens anywhere.
std::string Plot(const Figures &f) {
    // Units of the viewBox, not pixels: the style sheet stretches the drawing to the page width.
    // The margins hold the value labels at the left and two lines of time lettering below, leaving
    // 662 by 206 for the curves.
    const double width = 760, height = 260, left = 64, right = 34, top = 14, bottom = 40;
    // The floor keeps x() from dividing by zero when the first and last reading share one time.
    const double span = std::max(f.Last - f.First, 1e-9);
    const std::vector<PlotColumns::Column> &columns = f.Plot.Columns();
    // Starting from the reference level keeps its line inside the plot even when every reading
    // lies far below it. It also has to be above zero if no reading is, since the step comes from
    // a logarithm.
    double peak = f.Level.Value;
    for (const PlotColumns::Column &c : columns)
        if (std::isfinite(c.FieldMax)) peak = std::max(peak, c.FieldMax);
    // A round step (1, 2 or 5 times a power of ten) giving four or five grid lines.
    double step = std::pow(10.0, std::floor(std::log10(peak * 1.1 / 4)));
    // The headroom is 10 % over the peak. For a peak of 61, 67.1 / 4 is about 16.8, so the step
    // starts at 10; 1 would need 6.7 steps, 2 needs 3.4, and the step becomes 20. The factor 10 is
    // reached when even 5 is too fine: a peak of 28 starts at step 1 and ends at 10.
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (peak * 1.1 / (step * m) <= 5) {
            step *= m;
            break;
        }
    // Rounding up puts the top grid line at or above the peak with its headroom: with a peak of 61
    // and a step of 20, four steps reach 80.
    const int lines = static_cast<int>(std::ceil(peak * 1.1 / step));
    const double yMax = step * lines;
    auto x = [&](double t) { return left + (t - f.First) / span * (width - left - right); };
    // SVG counts y downwards, so the value is flipped: zero lands at 220 and yMax at 14.
    auto y = [&](double v) { return top + (1 - v / yMax) * (height - top - bottom); };
    // The columns hold the highest field and the last average of their
    // readings, so that peaks stay visible at any length of log.
    auto path = [&](bool field) {
        std::string d;
        // Whether the next point continues a line (L) or starts a new one (M).
        bool pen = false;
        for (const PlotColumns::Column &c : columns) {
            // An empty column does not lift the pen, so a sparse log still draws as a joined line;
            // real gaps are marked by the break flags.
            if (!c.Any) continue;
            // A gap in the readings breaks the line.
            if (c.BreakBefore) pen = false;
            const double v = field ? c.FieldMax : c.Average;
            if (std::isfinite(v)) {
                // The leading space separates the commands, and one decimal keeps the path short.
                d += (pen ? " L" : " M") + Fixed(x(c.Time), 1) + " " + Fixed(y(v), 1);
                pen = true;
            } else if (std::isnan(c.FieldMax)) {
                // The field decides for both curves: a column without any field value breaks the
                // line, but one that merely lacks an average leaves the pen down, and the average
                // line runs on to its next point.
                pen = false;
            }
            // Tested after the point is added, so the column's own point still ends the old line
            // and the next column starts a new one.
            if (c.BreakInside) pen = false;
        }
        return d;
    };
    std::string svg = "<svg class=\"plot\" viewBox=\"0 0 " + Fixed(width, 0) + " " + Fixed(height, 0) +
                      "\" role=\"img\" aria-label=\"field and running average of " + Html(f.Name) +
                      "\" xmlns=\"http://www.w3.org/2000/svg\">\n";
    // Inclusive at both ends, so the zero line and the top line are drawn too. The 4 units added
    // to the label's y centre it roughly on its line.
    for (int i = 0; i <= lines; ++i) {
        const double v = step * i;
        svg += "<line class=\"grid\" x1=\"" + Fixed(left, 1) + "\" x2=\"" + Fixed(width - right, 1) + "\" y1=\"" +
               Fixed(y(v), 1) + "\" y2=\"" + Fixed(y(v), 1) + "\"/><text class=\"tick\" x=\"" + Fixed(left - 6, 1) +
               "\" y=\"" + Fixed(y(v) + 4, 1) + "\" text-anchor=\"end\">" + Plain(v) + "</text>\n";
    }
    // Six labels at fifths of the span: an hour of log is marked every 12 minutes. The cut takes
    // the clock time from When's text, which must have it at position 11; the date appears once,
    // below.
    for (int i = 0; i <= 5; ++i) {
        const double t = f.First + span * i / 5;
        svg += "<text class=\"tick\" x=\"" + Fixed(x(t), 1) + "\" y=\"" + Fixed(height - bottom + 16, 1) +
               "\" text-anchor=\"middle\">" + When(t).substr(11, 8) + "</text>\n";
    }
    svg += "<text class=\"tick\" x=\"" + Fixed((left + width - right) / 2, 1) + "\" y=\"" + Fixed(height - 4, 1) +
           "\" text-anchor=\"middle\">UTC, from " + When(f.First).substr(0, 10) + "</text>\n";
    // SVG paints in document order, so the average lies over the field and the reference line over
    // both.
    svg += "<path class=\"field\" d=\"" + path(true) + "\"/>\n";
    svg += "<path class=\"average\" d=\"" + path(false) + "\"/>\n";
    svg += "<line class=\"reference\" x1=\"" + Fixed(left, 1) + "\" x2=\"" + Fixed(width - right, 1) + "\" y1=\"" +
           Fixed(y(f.Level.Value), 1) + "\" y2=\"" + Fixed(y(f.Level.Value), 1) + "\"/>\n";
    svg += "<text class=\"label\" x=\"" + Fixed(width - right - 4, 1) + "\" y=\"" + Fixed(y(f.Level.Value) - 5, 1) +
           "\" text-anchor=\"end\">reference level " + Value(f.Level.Value) + " " + HtmlUnits(f.Level.SIUnits) +
           "</text>\n</svg>\n";
    return svg;
}

// Both arguments are inserted as markup, which lets a value carry a span or an entity; callers
// escape plain data first.
std::string Row(const std::string &name, const std::string &value) {
    return "<tr><th>" + name + "</th><td>" + value + "</td></tr>\n";
}

// The class a statement is shown with: red only for exceeding, amber for the conditional and undecided ones.
const char *StatementClass(int statement) {
    switch (statement) {
        case ZELX_STATEMENT_WITHIN:
            return "within";
        case ZELX_STATEMENT_EXCEEDS:
            return "exceeds";
        // Any statement other than the two above lands here, so a newly added one shows as
        // undecided rather than as within.
        default:
            return "undecided";
    }
}

std::string VerdictCell(const Verdict &v, bool bounds) {
    return std::string("<span class=\"verdict ") + StatementClass(v.Statement) + "\">" + Html(VerdictText(v, bounds)) +
           "</span>";
}

}  // namespace

void WriteReport(std::FILE *out, const ExposureSetting &setting, const std::vector<Figures> &all,
                 const Spatial &spatial, const std::vector<std::string> &logs, const DecisionSetting &decision,
                 const Conclusion &conclusion, const SurveyNotes &survey) {
    const std::time_t now = std::time(nullptr);
    const bool bounds = decision.UncertaintyGiven;
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Exposure assessment: " +
        Html(setting.Standard) + ", " + Html(setting.FrequencyText) +
        "</title>\n<style>\n"
        "body{font-family:system-ui,sans-serif;margin:2em auto;max-width:60em;color:#222;padding:0 1em}\n"
        "h1{font-size:1.5em}h2{font-size:1.2em;margin-top:1.6em;border-bottom:1px solid #ccc}\n"
        "table{border-collapse:collapse;margin:.5em 0;max-width:100%}th,td{text-align:left;"
        "padding:.2em 1em .2em 0;vertical-align:top}th{font-weight:600}td{overflow-wrap:anywhere}\n"
        ".plot{width:100%;height:auto;border:1px solid #ddd;margin:.5em 0;box-sizing:border-box}.grid{stroke:#eee}"
        ".tick,.label{font-size:11px;fill:#555}.field{fill:none;stroke:#7aa6d6;stroke-width:1}"
        ".average{fill:none;stroke:#1a3d7c;stroke-width:2}.reference{stroke:#c62828;stroke-width:1.5;"
        "stroke-dasharray:6 4}.label{fill:#c62828}\n"
        ".key span{display:inline-block;width:2em;height:0;vertical-align:middle;margin:0 .4em 0 1em}\n"
        ".statement{font-size:1.15em;font-weight:600;padding:.6em .8em;border-left:.4em solid;margin:1em 0 .3em}"
        ".statement.within{border-color:#2e7d32;background:#edf7ee}.statement.exceeds{border-color:#c62828;"
        "background:#fdecea;color:#8e1b1b}.statement.undecided{border-color:#b26a00;background:#fff4e0}\n"
        ".verdict{font-weight:600}.verdict.exceeds{color:#c62828}.verdict.undecided{color:#8a5300}"
        ".note{color:#555;font-size:.9em}\n"
        // A phone: the tables' names above their values, the plot's lettering large enough to read.
        "@media (max-width:40em){body{margin:1em auto;padding:0 .6em}table,tbody,tr,th,td{display:block}"
        "th{padding:.4em 0 0}td{padding:0 0 .2em}.tick,.label{font-size:26px}}\n"
        "@page{size:A4;margin:15mm}\n"
        "@media print{body{margin:0;max-width:none;padding:0}section{break-inside:avoid}.plot{max-height:8cm}}\n"
        "</style>\n</head>\n<body>\n<h1>Exposure assessment</h1>\n";
    // What a reader must not misread comes first: the statement, its rule and the figure it rests on.
    html += std::string("<p class=\"statement ") + StatementClass(conclusion.Statement) + "\">" +
            Html(conclusion.Text) + "</p>\n<p class=\"rule note\">" + Html(conclusion.Rule) + "</p>\n";
    html += "<table class=\"settings\">\n";
    html += Row("standard", Html(setting.Standard) + " (" + Html(setting.Title) + ")");
    // The figure in hertz is added for a single frequency only, as a range has no one value to
    // show.
    html += Row("frequency", Html(FrequencyNote(setting)) +
                                 (setting.Range() ? std::string() : " (" + Plain(setting.Hertz) + " Hz)"));
    html += Row("limit", Html(LimitText(decision)));
    html += Row("uncertainty", Html(UncertaintyText(decision)));
    html += Row("decision rule", Html(decision.RuleTitle) + " (" + Html(decision.RuleId) + ")");
    for (const auto &row : SurveyRows(survey, true)) html += Row(row.first, row.second);
    html += Row("logs", Html(Joined(logs, ", ")));
    html += Row("written", When(static_cast<double>(now)) + " by zelprobe exposure");
    html += "</table>\n";
    for (const Figures &f : all) {
        const ExposureLevel &l = f.Level;
        const std::string u = HtmlUnits(l.SIUnits);
        html += "<section class=\"probe\" data-probe=\"" + Html(f.Name) + "\">\n<h2>Probe " + Html(f.Name) +
                "</h2>\n<table>\n";
        html += Row("log", Html(Joined(f.Files, ", ")));
        for (const auto &row : InstrumentRows(f.Used, survey)) html += Row(row.first, row.second);
        html += Row("units logged", Html(f.Units));
        html += Row("reference level", std::string(l.Symbol) + " " + Value(l.Value) + " " + u + ", averaged over " +
                                           Duration(l.WindowSeconds) + Html(PlaneWaveNote(l)));
        html += Row("source", Html(l.Source));
        html += Row("readings", std::to_string(f.Counts.Readings) + " (" + std::to_string(f.Counts.Gaps) + " failed" +
                                    Html(ReadingsNote(f)) + "), " + When(f.First) + " to " + When(f.Last));
        html += Row("max instantaneous", Value(f.Peaks.Instant) + " " + u + " at " + When(f.Peaks.InstantAt));
        html += Row("max average", Value(f.Peaks.Average) + " " + u + ", window ending " + When(f.Peaks.AverageAt));
        html += Row("percent of level", Fixed(f.Percent, 1) + " %");
        html += Row("statement", VerdictCell(f.Decision, bounds));
        html += Row("exposure ratio", Value(f.Ratio));
        // Coverage is a fraction and is scaled here, 0.985 giving 98.5 %, whereas Percent already
        // comes as a percentage.
        html += Row("coverage", Fixed(100 * f.Peaks.Coverage, 1) + " %" + Html(PartialNote(f)));
        if (!HoldNote(f).empty()) html += Row("gaps in time", Html(HoldNote(f)));
        html += Row("time above level", Duration(f.Counts.TimeAbove));
        html += "</table>\n" + Plot(f);
        // The key repeats the colours and widths of the style sheet's field, average and reference
        // rules; a change there has to be made here too.
        html += "<p class=\"key note\"><span style=\"border-top:1px solid #7aa6d6\"></span>field" +
                std::string("<span style=\"border-top:2px solid #1a3d7c\"></span>running ") +
                Duration(l.WindowSeconds) +
                " average<span style=\"border-top:2px dashed #c62828\"></span>reference level</p>\n</section>\n";
    }
    if (spatial.Present) {
        html += "<section class=\"spatial\">\n<h2>Spatial average</h2>\n<table>\n";
        html += Row("points", std::to_string(spatial.Points));
        html += Row("average of the points' maximum averages",
                    Value(spatial.Average) + " " + HtmlUnits(spatial.Level.SIUnits));
        html += Row("percent of level", Fixed(spatial.Percent, 1) + " %");
        html += Row("exposure ratio", Value(spatial.Ratio));
        html += Row("statement", VerdictCell(spatial.Decision, bounds));
        html += "</table>\n</section>\n";
    }
    // Fixed text describing rules applied elsewhere, so it must follow any change to them. Percent
    // and ratio differ for field strengths: half the reference level is 50 % but a ratio of 0.25,
    // while for a power density the two agree at 50 % and 0.5.
    html +=
        "<p class=\"note\">Each reading holds until the next, as long as that comes within three of the log's "
        "typical intervals (at least 1 s) and the log was not restarted; else it holds one interval and the rest "
        "is a gap. Failed readings leave gaps. E and H are averaged as "
        "the root of the time-weighted mean of their squares, S as its mean, over the standard's averaging time; "
        "coverage is the share of that window with readings. The percent is 100 E/E<sub>ref</sub> (or 100 "
        "S/S<sub>ref</sub>), the exposure ratio (E/E<sub>ref</sub>)&sup2; (or S/S<sub>ref</sub>). A plane-wave "
        "equivalent level uses E = &radic;(S &middot; 120&pi;). The statement follows ILAC-G8:09/2019: with an "
        "expanded uncertainty U (k = 2) the bounds of a field strength's percent are 10<sup>&plusmn;U/20</sup> "
        "times it, of a power density's 10<sup>&plusmn;U/10</sup>.</p>\n</body>\n</html>\n";
    std::fputs(html.c_str(), out);
}

}  // namespace Exposure
