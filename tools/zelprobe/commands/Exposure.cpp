// `zelprobe exposure LOG.csv...`: time-averaged fields of logged readings as
// a percentage of an exposure standard's reference levels.
#include "../exposure/Exposure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "../common/Options.h"
#include "../common/Status.h"
#include "../common/Text.h"
#include "../serve/Json.h"
#include "Command.h"

namespace {

// ---- the logs -------------------------------------------------------------

struct LogRow {
    double Time;  // seconds since the epoch
    double Value;
    bool Valid;
    std::string Units;
};

struct Point {
    std::string Name;                // the probe column's value, else the file's
    std::vector<std::string> Files;  // the logs it came from
    std::vector<LogRow> Rows;
};

std::vector<std::string> SplitCsv(const std::string &line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

std::string Stem(const std::string &path) {
    std::string::size_type slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string::size_type dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Reads one log (the columns of read --csv or of log's files: time,
// combined, units, and status and probe when present) into its points.
bool ReadLog(const std::string &path, const std::string &fallbackName, std::vector<Point> &points, std::string &error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be opened";
        return false;
    }
    std::string line;
    int number = 0;
    std::map<std::string, std::size_t> column;
    std::size_t readings = 0;
    while (std::getline(in, line)) {
        ++number;
        if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        if (Trim(line).empty()) continue;
        std::vector<std::string> fields = SplitCsv(line);
        for (std::string &f : fields) f = Trim(f);
        if (column.empty()) {
            for (std::size_t i = 0; i < fields.size(); ++i) column[fields[i]] = i;
            for (const char *needed : {"time", "combined", "units"})
                if (!column.count(needed)) {
                    error = path + ":1: no column \"" + needed +
                            "\" (a log of zelprobe read --csv or zelprobe log is needed)";
                    return false;
                }
            continue;
        }
        auto field = [&](const char *name) -> std::string {
            auto found = column.find(name);
            return found != column.end() && found->second < fields.size() ? fields[found->second] : std::string();
        };
        const std::string where = path + ":" + std::to_string(number) + ": ";
        LogRow row;
        if (!ParseUtcTimestamp(field("time"), row.Time)) {
            error = where + "the time \"" + field("time") + "\" is not a UTC time such as 2026-03-01T10:00:00.000Z";
            return false;
        }
        int status = 0;
        if (column.count("status") && !ParseInt(field("status"), status)) {
            error = where + "the status \"" + field("status") + "\" is not a number";
            return false;
        }
        row.Units = field("units");
        // A failed reading, or one without a usable value, is a gap.
        row.Valid = Usable(status) && ParseDouble(field("combined"), row.Value) && std::isfinite(row.Value);
        if (!row.Valid) row.Value = std::nan("");
        const std::string name = column.count("probe") ? field("probe") : fallbackName;
        auto point = std::find_if(points.begin(), points.end(), [&](const Point &p) { return p.Name == name; });
        if (point == points.end()) {
            points.push_back({name, {}, {}});
            point = points.end() - 1;
        }
        if (std::find(point->Files.begin(), point->Files.end(), path) == point->Files.end())
            point->Files.push_back(path);
        point->Rows.push_back(row);
        ++readings;
    }
    if (in.bad()) {
        error = path + ": read error";
        return false;
    }
    if (column.empty() || readings == 0) {
        error = path + ": no readings (a header row and at least one reading are needed)";
        return false;
    }
    return true;
}

// ---- the figures ----------------------------------------------------------

struct Figures {
    std::string Name;
    std::vector<std::string> Files;
    std::string Units;  // as the log has them
    ExposureLevel Level;
    ExposureTracker::Peaks Peaks{};
    ExposureTracker::Counts Counts{};
    double Percent = 0, Ratio = 0;
    double First = 0, Last = 0;
    // For the report's plot: (time, field in SI units, running average) per reading.
    std::vector<double> Times, Field, Running;
};

bool Assess(const ExposureSetting &setting, Point &point, Figures &out, std::string &error) {
    std::stable_sort(point.Rows.begin(), point.Rows.end(),
                     [](const LogRow &a, const LogRow &b) { return a.Time < b.Time; });
    out.Name = point.Name;
    out.Files = point.Files;
    // Every row's units decide its quantity; the first gives the level.
    for (const LogRow &row : point.Rows) {
        if (row.Units.empty() && !row.Valid) continue;
        ExposureLevel level;
        if (!ExposureLevelFor(setting, row.Units, level, error)) {
            error = "probe " + point.Name + ": " + error;
            return false;
        }
        if (out.Units.empty()) {
            out.Units = row.Units;
            out.Level = level;
        } else if (level.Quantity != out.Level.Quantity) {
            error = "probe " + point.Name + ": readings in " + out.Units + " and in " + row.Units +
                    " measure different quantities";
            return false;
        }
    }
    if (out.Units.empty()) {
        error = "probe " + point.Name + ": no reading names its units";
        return false;
    }
    ExposureTracker tracker(out.Level);
    for (const LogRow &row : point.Rows) {
        ExposureLevel level = out.Level;
        double toSI = out.Level.ToSI;
        if (row.Valid && row.Units != out.Units) {
            ExposureLevelFor(setting, row.Units, level, error);
            toSI = level.ToSI;
        }
        // The tracker converts with the first units; readings in others come scaled to them.
        const double value = row.Valid ? row.Value * toSI / out.Level.ToSI : row.Value;
        tracker.Add(row.Time, value, row.Valid);
        ExposureTracker::Now now{};
        tracker.Average(row.Time, now);
        out.Times.push_back(row.Time);
        out.Field.push_back(row.Valid ? value * out.Level.ToSI : std::nan(""));
        out.Running.push_back(now.Average);
    }
    tracker.Maximum(out.Peaks);
    tracker.Totals(out.Counts);
    tracker.Percent(out.Peaks.Average, out.Percent, out.Ratio);
    out.First = point.Rows.front().Time;
    out.Last = point.Rows.back().Time;
    return true;
}

struct Spatial {
    bool Present = false;
    std::string Why;  // when absent though several points were given
    double Average = 0, Percent = 0, Ratio = 0;
    ExposureLevel Level;
    std::size_t Points = 0;
};

Spatial SpatialOf(const std::vector<Figures> &all) {
    Spatial s;
    if (all.size() < 2) return s;
    std::vector<double> values;
    for (const Figures &f : all) {
        if (f.Level.Quantity != all.front().Level.Quantity) {
            s.Why = "the points measure different quantities";
            return s;
        }
        if (!std::isfinite(f.Peaks.Average)) {
            s.Why = "point " + f.Name + " has no average";
            return s;
        }
        values.push_back(f.Peaks.Average);
    }
    s.Level = all.front().Level;
    if (ZELX_ExposureSpatialAverage(s.Level.Quantity, values.data(), static_cast<int>(values.size()), &s.Average) != 0)
        return s;
    ExposureTracker tracker(s.Level);
    tracker.Percent(s.Average, s.Percent, s.Ratio);
    s.Points = values.size();
    s.Present = true;
    return s;
}

// ---- output ---------------------------------------------------------------

std::string Fixed(double v, int decimals) {
    if (!std::isfinite(v)) return "-";
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.setf(std::ios::fixed);
    out.precision(decimals);
    out << v;
    return out.str();
}

// Four significant digits at least, three decimals for ordinary fields.
std::string Value(double v) {
    if (!std::isfinite(v)) return "-";
    if (v != 0 && std::fabs(v) < 1) {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out.precision(4);
        out << v;
        return out.str();
    }
    return Fixed(v, 3);
}

std::string Plain(double v) {
    if (!std::isfinite(v)) return "";
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(10);
    out << v;
    return out.str();
}

std::string When(double seconds) {
    if (!std::isfinite(seconds)) return "";
    return UtcTimestamp(static_cast<std::int64_t>(std::llround(seconds * 1000)));
}

std::string Duration(double seconds) {
    if (!std::isfinite(seconds)) return "-";
    if (seconds < 120) return Fixed(seconds, 1) + " s";
    if (seconds < 7200) return Fixed(seconds / 60, 1) + " min";
    return Fixed(seconds / 3600, 2) + " h";
}

std::string PlaneWaveNote(const ExposureLevel &level) {
    return level.PlaneWave
               ? std::string(" (plane-wave equivalent: the standard gives no ") + level.Symbol + " level in this band)"
               : std::string();
}

// Why the maximum average is partial, if it is.
std::string PartialNote(const Figures &f) {
    if (!(f.Peaks.Coverage < 1)) return std::string();
    if (f.Last - f.First < f.Level.WindowSeconds) return " (partial: the log is shorter than the averaging time)";
    return " (partial: readings failed or were missing in that window)";
}

std::string Joined(const std::vector<std::string> &items, const char *separator) {
    std::string out;
    for (const std::string &item : items) out += (out.empty() ? "" : separator) + item;
    return out;
}

void WriteText(const ExposureSetting &setting, const std::vector<Figures> &all, const Spatial &spatial,
               std::FILE *out) {
    std::fprintf(out, "standard    %s (%s)\n", setting.Standard.c_str(), setting.Title.c_str());
    std::fprintf(out, "frequency   %s\n", setting.FrequencyText.c_str());
    for (const Figures &f : all) {
        const ExposureLevel &l = f.Level;
        const char *u = l.SIUnits.c_str();
        std::fprintf(out, "\nprobe %s (%s)\n", f.Name.c_str(), Joined(f.Files, ", ").c_str());
        std::fprintf(out, "  reference level     %s %s %s, averaged over %s%s\n", l.Symbol, Value(l.Value).c_str(), u,
                     Duration(l.WindowSeconds).c_str(), PlaneWaveNote(l).c_str());
        std::fprintf(out, "  source              %s\n", l.Source.c_str());
        std::fprintf(out, "  readings            %d (%d failed), %s to %s, in %s\n", f.Counts.Readings, f.Counts.Gaps,
                     When(f.First).c_str(), When(f.Last).c_str(), AsUtf8(f.Units).c_str());
        std::fprintf(out, "  max instantaneous   %s %s at %s\n", Value(f.Peaks.Instant).c_str(), u,
                     When(f.Peaks.InstantAt).c_str());
        std::fprintf(out, "  max average         %s %s, window ending %s\n", Value(f.Peaks.Average).c_str(), u,
                     When(f.Peaks.AverageAt).c_str());
        std::fprintf(out, "  percent of level    %s %%\n", Fixed(f.Percent, 1).c_str());
        std::fprintf(out, "  exposure ratio      %s\n", Value(f.Ratio).c_str());
        std::fprintf(out, "  coverage            %s %%%s\n", Fixed(100 * f.Peaks.Coverage, 1).c_str(),
                     PartialNote(f).c_str());
        std::fprintf(out, "  time above level    %s\n", Duration(f.Counts.TimeAbove).c_str());
    }
    if (spatial.Present)
        std::fprintf(out, "\nspatial average of %zu points: %s %s, %s %% of the level, exposure ratio %s\n",
                     spatial.Points, Value(spatial.Average).c_str(), spatial.Level.SIUnits.c_str(),
                     Fixed(spatial.Percent, 1).c_str(), Value(spatial.Ratio).c_str());
    else if (!spatial.Why.empty())
        std::fprintf(out, "\nno spatial average: %s\n", spatial.Why.c_str());
}

void WriteCsv(const ExposureSetting &setting, const std::vector<Figures> &all, const Spatial &spatial, std::FILE *out) {
    std::fputs(
        "probe,files,standard,frequency_hz,quantity,units,reference,plane_wave,averaging_s,source,readings,failed,"
        "first,last,max_instant,max_instant_time,max_average,max_average_time,coverage,partial,percent,ratio,"
        "time_above_s\n",
        out);
    for (const Figures &f : all) {
        const ExposureLevel &l = f.Level;
        std::fprintf(out, "%s,%s,%s,%s,%s,%s,%s,%d,%s,%s,%d,%d,%s,%s,%s,%s,%s,%s,%s,%d,%s,%s,%s\n",
                     CsvField(f.Name).c_str(), CsvField(Joined(f.Files, ";")).c_str(), setting.Standard.c_str(),
                     Plain(setting.Hertz).c_str(), l.Symbol, l.SIUnits.c_str(), Plain(l.Value).c_str(),
                     l.PlaneWave ? 1 : 0, Plain(l.WindowSeconds).c_str(), CsvField(l.Source).c_str(), f.Counts.Readings,
                     f.Counts.Gaps, When(f.First).c_str(), When(f.Last).c_str(), Plain(f.Peaks.Instant).c_str(),
                     When(f.Peaks.InstantAt).c_str(), Plain(f.Peaks.Average).c_str(), When(f.Peaks.AverageAt).c_str(),
                     Plain(f.Peaks.Coverage).c_str(), f.Peaks.Coverage < 1 ? 1 : 0, Plain(f.Percent).c_str(),
                     Plain(f.Ratio).c_str(), Plain(f.Counts.TimeAbove).c_str());
    }
    if (spatial.Present) {
        const ExposureLevel &l = spatial.Level;
        std::fprintf(out, "spatial average,%zu points,%s,%s,%s,%s,%s,%d,%s,%s,,,,,,,%s,,,,%s,%s,\n", spatial.Points,
                     setting.Standard.c_str(), Plain(setting.Hertz).c_str(), l.Symbol, l.SIUnits.c_str(),
                     Plain(l.Value).c_str(), l.PlaneWave ? 1 : 0, Plain(l.WindowSeconds).c_str(),
                     CsvField(l.Source).c_str(), Plain(spatial.Average).c_str(), Plain(spatial.Percent).c_str(),
                     Plain(spatial.Ratio).c_str());
    }
}

std::string JsonLevel(const ExposureLevel &l) {
    return "{\"quantity\": " + Json::Quote(l.Symbol) + ", \"units\": " + Json::Quote(l.SIUnits) +
           ", \"value\": " + Json::Number(l.Value) + ", \"plane_wave\": " + (l.PlaneWave ? "true" : "false") +
           ", \"averaging_s\": " + Json::Number(l.WindowSeconds) + ", \"source\": " + Json::Quote(l.Source) + "}";
}

std::string JsonTime(double seconds) {
    return std::isfinite(seconds) ? Json::Quote(When(seconds)) : "null";
}

void WriteJson(const ExposureSetting &setting, const std::vector<Figures> &all, const Spatial &spatial,
               double failAbove, bool failed, std::FILE *out) {
    std::string text = "{\n  \"standard\": " + Json::Quote(setting.Standard) +
                       ",\n  \"title\": " + Json::Quote(setting.Title) +
                       ",\n  \"frequency_hz\": " + Json::Number(setting.Hertz) + ",\n  \"probes\": [";
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Figures &f = all[i];
        std::string files;
        for (const std::string &file : f.Files) files += (files.empty() ? "" : ", ") + Json::Quote(AsUtf8(file));
        text += std::string(i ? "," : "") + "\n    {\"probe\": " + Json::Quote(AsUtf8(f.Name)) + ", \"files\": [" +
                files + "], \"units\": " + Json::Quote(AsUtf8(f.Units)) +
                ",\n     \"reference\": " + JsonLevel(f.Level) +
                ",\n     \"readings\": " + std::to_string(f.Counts.Readings) +
                ", \"failed\": " + std::to_string(f.Counts.Gaps) + ", \"first\": " + JsonTime(f.First) +
                ", \"last\": " + JsonTime(f.Last) + ",\n     \"max_instant\": " + Json::Number(f.Peaks.Instant) +
                ", \"max_instant_time\": " + JsonTime(f.Peaks.InstantAt) +
                ",\n     \"max_average\": " + Json::Number(f.Peaks.Average) +
                ", \"max_average_time\": " + JsonTime(f.Peaks.AverageAt) +
                ", \"coverage\": " + Json::Number(f.Peaks.Coverage) +
                ", \"partial\": " + (f.Peaks.Coverage < 1 ? "true" : "false") +
                ",\n     \"percent\": " + Json::Number(f.Percent) + ", \"ratio\": " + Json::Number(f.Ratio) +
                ", \"time_above_s\": " + Json::Number(f.Counts.TimeAbove) + "}";
    }
    text += "\n  ],\n  \"spatial_average\": ";
    if (spatial.Present)
        text += "{\"points\": " + std::to_string(spatial.Points) + ", \"value\": " + Json::Number(spatial.Average) +
                ", \"reference\": " + JsonLevel(spatial.Level) + ", \"percent\": " + Json::Number(spatial.Percent) +
                ", \"ratio\": " + Json::Number(spatial.Ratio) + "}";
    else
        text += "null";
    text +=
        ",\n  \"fail_above\": " + Json::Number(failAbove) + ",\n  \"failed\": " + (failed ? "true" : "false") + "\n}\n";
    std::fputs(text.c_str(), out);
}

// ---- the report -------------------------------------------------------------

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

std::string HtmlUnits(const std::string &units) {
    return units == "W/m2" ? "W/m&sup2;" : Html(units);
}

// The field and its running average against the reference level, as inline
// SVG: no script and no fetch, so the report prints and opens anywhere.
std::string Plot(const Figures &f) {
    const double width = 760, height = 260, left = 64, right = 34, top = 14, bottom = 40;
    const double span = std::max(f.Last - f.First, 1e-9);
    double peak = f.Level.Value;
    for (double v : f.Field)
        if (std::isfinite(v)) peak = std::max(peak, v);
    // A round step (1, 2 or 5 times a power of ten) giving four or five grid lines.
    double step = std::pow(10.0, std::floor(std::log10(peak * 1.1 / 4)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (peak * 1.1 / (step * m) <= 5) {
            step *= m;
            break;
        }
    const int lines = static_cast<int>(std::ceil(peak * 1.1 / step));
    const double yMax = step * lines;
    auto x = [&](double t) { return left + (t - f.First) / span * (width - left - right); };
    auto y = [&](double v) { return top + (1 - v / yMax) * (height - top - bottom); };
    // At most about one point per pixel: the highest field and the last
    // average of each column, so that peaks stay visible.
    const std::size_t columns = 700;
    std::vector<double> fieldMax(columns, std::nan("")), averageAt(columns, std::nan("")), timeAt(columns, 0);
    for (std::size_t i = 0; i < f.Times.size(); ++i) {
        std::size_t c = static_cast<std::size_t>((f.Times[i] - f.First) / span * (columns - 1));
        c = std::min(c, columns - 1);
        timeAt[c] = f.Times[i];
        if (std::isfinite(f.Field[i]) && !(f.Field[i] <= fieldMax[c])) fieldMax[c] = f.Field[i];
        if (std::isfinite(f.Running[i])) averageAt[c] = f.Running[i];
    }
    auto path = [&](const std::vector<double> &values) {
        std::string d;
        bool pen = false;
        for (std::size_t c = 0; c < columns; ++c) {
            if (!std::isfinite(values[c])) {
                // A gap in the readings breaks the line.
                if (std::isnan(fieldMax[c]) && timeAt[c] != 0) pen = false;
                continue;
            }
            d += (pen ? " L" : " M") + Fixed(x(timeAt[c]), 1) + " " + Fixed(y(values[c]), 1);
            pen = true;
        }
        return d;
    };
    std::string svg = "<svg class=\"plot\" viewBox=\"0 0 " + Fixed(width, 0) + " " + Fixed(height, 0) +
                      "\" role=\"img\" aria-label=\"field and running average of " + Html(f.Name) +
                      "\" xmlns=\"http://www.w3.org/2000/svg\">\n";
    for (int i = 0; i <= lines; ++i) {
        const double v = step * i;
        svg += "<line class=\"grid\" x1=\"" + Fixed(left, 1) + "\" x2=\"" + Fixed(width - right, 1) + "\" y1=\"" +
               Fixed(y(v), 1) + "\" y2=\"" + Fixed(y(v), 1) + "\"/><text class=\"tick\" x=\"" + Fixed(left - 6, 1) +
               "\" y=\"" + Fixed(y(v) + 4, 1) + "\" text-anchor=\"end\">" + Plain(v) + "</text>\n";
    }
    for (int i = 0; i <= 5; ++i) {
        const double t = f.First + span * i / 5;
        svg += "<text class=\"tick\" x=\"" + Fixed(x(t), 1) + "\" y=\"" + Fixed(height - bottom + 16, 1) +
               "\" text-anchor=\"middle\">" + When(t).substr(11, 8) + "</text>\n";
    }
    svg += "<text class=\"tick\" x=\"" + Fixed((left + width - right) / 2, 1) + "\" y=\"" + Fixed(height - 4, 1) +
           "\" text-anchor=\"middle\">UTC, from " + When(f.First).substr(0, 10) + "</text>\n";
    svg += "<path class=\"field\" d=\"" + path(fieldMax) + "\"/>\n";
    svg += "<path class=\"average\" d=\"" + path(averageAt) + "\"/>\n";
    svg += "<line class=\"reference\" x1=\"" + Fixed(left, 1) + "\" x2=\"" + Fixed(width - right, 1) + "\" y1=\"" +
           Fixed(y(f.Level.Value), 1) + "\" y2=\"" + Fixed(y(f.Level.Value), 1) + "\"/>\n";
    svg += "<text class=\"label\" x=\"" + Fixed(width - right - 4, 1) + "\" y=\"" + Fixed(y(f.Level.Value) - 5, 1) +
           "\" text-anchor=\"end\">reference level " + Value(f.Level.Value) + " " + HtmlUnits(f.Level.SIUnits) +
           "</text>\n</svg>\n";
    return svg;
}

std::string Row(const std::string &name, const std::string &value) {
    return "<tr><th>" + name + "</th><td>" + value + "</td></tr>\n";
}

void WriteReport(std::FILE *out, const ExposureSetting &setting, const std::vector<Figures> &all,
                 const Spatial &spatial, const std::vector<std::string> &logs, double failAbove, bool failed) {
    const std::time_t now = std::time(nullptr);
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Exposure assessment: " +
        Html(setting.Standard) + ", " + Html(setting.FrequencyText) +
        "</title>\n<style>\n"
        "body{font-family:system-ui,sans-serif;margin:2em auto;max-width:60em;color:#222;padding:0 1em}\n"
        "h1{font-size:1.5em}h2{font-size:1.2em;margin-top:1.6em;border-bottom:1px solid #ccc}\n"
        "table{border-collapse:collapse;margin:.5em 0}th,td{text-align:left;padding:.2em 1em .2em 0;"
        "vertical-align:top}th{font-weight:600;white-space:nowrap}\n"
        ".plot{width:100%;height:auto;border:1px solid #ddd;margin:.5em 0}.grid{stroke:#eee}"
        ".tick,.label{font-size:11px;fill:#555}.field{fill:none;stroke:#7aa6d6;stroke-width:1}"
        ".average{fill:none;stroke:#1a3d7c;stroke-width:2}.reference{stroke:#c62828;stroke-width:1.5;"
        "stroke-dasharray:6 4}.label{fill:#c62828}\n"
        ".key span{display:inline-block;width:2em;height:0;vertical-align:middle;margin:0 .4em 0 1em}\n"
        ".verdict{font-weight:600}.over{color:#c62828}.note{color:#555;font-size:.9em}\n"
        "@media print{body{margin:0;max-width:none}section{break-inside:avoid}}\n"
        "</style>\n</head>\n<body>\n<h1>Exposure assessment</h1>\n<table class=\"settings\">\n";
    html += Row("standard", Html(setting.Standard) + " (" + Html(setting.Title) + ")");
    html += Row("frequency", Html(setting.FrequencyText) + " (" + Plain(setting.Hertz) + " Hz)");
    html += Row("logs", Html(Joined(logs, ", ")));
    if (std::isfinite(failAbove))
        html += Row("fail above", Fixed(failAbove, 1) + " % of the reference level: " +
                                      std::string(failed ? "<span class=\"verdict over\">passed</span>"
                                                         : "<span class=\"verdict\">not passed</span>"));
    html += Row("written", When(static_cast<double>(now)) + " by zelprobe exposure");
    html += "</table>\n";
    for (const Figures &f : all) {
        const ExposureLevel &l = f.Level;
        const std::string u = HtmlUnits(l.SIUnits);
        html += "<section class=\"probe\" data-probe=\"" + Html(f.Name) + "\">\n<h2>Probe " + Html(f.Name) +
                "</h2>\n<table>\n";
        html += Row("log", Html(Joined(f.Files, ", ")));
        html += Row("units logged", Html(f.Units));
        html += Row("reference level", std::string(l.Symbol) + " " + Value(l.Value) + " " + u + ", averaged over " +
                                           Duration(l.WindowSeconds) + Html(PlaneWaveNote(l)));
        html += Row("source", Html(l.Source));
        html += Row("readings", std::to_string(f.Counts.Readings) + " (" + std::to_string(f.Counts.Gaps) +
                                    " failed), " + When(f.First) + " to " + When(f.Last));
        html += Row("max instantaneous", Value(f.Peaks.Instant) + " " + u + " at " + When(f.Peaks.InstantAt));
        html += Row("max average", Value(f.Peaks.Average) + " " + u + ", window ending " + When(f.Peaks.AverageAt));
        html += Row("percent of level", "<span class=\"verdict" + std::string(f.Percent > 100 ? " over" : "") + "\">" +
                                            Fixed(f.Percent, 1) + " %</span>");
        html += Row("exposure ratio", Value(f.Ratio));
        html += Row("coverage", Fixed(100 * f.Peaks.Coverage, 1) + " %" + Html(PartialNote(f)));
        html += Row("time above level", Duration(f.Counts.TimeAbove));
        html += "</table>\n" + Plot(f);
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
        html += "</table>\n</section>\n";
    }
    html +=
        "<p class=\"note\">Each reading holds until the next; failed readings leave gaps. E and H are averaged as "
        "the root of the time-weighted mean of their squares, S as its mean, over the standard's averaging time; "
        "coverage is the share of that window with readings. The percent is 100 E/E<sub>ref</sub> (or 100 "
        "S/S<sub>ref</sub>), the exposure ratio (E/E<sub>ref</sub>)&sup2; (or S/S<sub>ref</sub>). A plane-wave "
        "equivalent level uses E = &radic;(S &middot; 120&pi;).</p>\n</body>\n</html>\n";
    std::fputs(html.c_str(), out);
}

// ---- the command ------------------------------------------------------------

int RunExposure(Context &c) {
    const ParsedArgs &a = c.Args;
    if (a.Words.size() < 2) return UsageError("exposure needs at least one LOG.csv");
    if (!a.Has("standard")) return UsageError("exposure needs --standard ID (one of " + ExposureStandardsList() + ")");
    ExposureSetting setting;
    bool given = false;
    std::string error;
    if (!ExposureFromOptions(a, setting, given, error)) return UsageError(error);
    const std::string format = a.Get("format", "text");
    if (format != "text" && format != "csv" && format != "json")
        return UsageError("--format for exposure is one of text, csv, json");
    double failAbove = std::nan("");
    if (a.Has("fail-above") && (!ParseDouble(a.Get("fail-above", ""), failAbove) || failAbove < 0))
        return UsageError("--fail-above needs a percentage of the reference level, 0 or more");

    std::vector<std::string> logs(a.Words.begin() + 1, a.Words.end());
    for (std::size_t i = 0; i < logs.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (logs[i] == logs[j]) return UsageError(logs[i] + " is given twice");
    std::vector<Point> points;
    for (const std::string &log : logs) {
        std::string name = Stem(log);
        // Files of the same name in different folders stay apart.
        for (const std::string &other : logs)
            if (other != log && Stem(other) == name) name = log;
        if (!ReadLog(log, name, points, error)) {
            std::fprintf(stderr, "zelprobe: %s\n", error.c_str());
            return ExitFile;
        }
    }
    std::vector<Figures> all(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        if (!Assess(setting, points[i], all[i], error)) {
            std::fprintf(stderr, "zelprobe: %s\n", error.c_str());
            return ExitFile;
        }
    const Spatial spatial = SpatialOf(all);
    bool failed = false;
    if (std::isfinite(failAbove)) {
        for (const Figures &f : all) failed = failed || f.Percent > failAbove;
        failed = failed || (spatial.Present && spatial.Percent > failAbove);
    }

    if (format == "csv")
        WriteCsv(setting, all, spatial, stdout);
    else if (format == "json")
        WriteJson(setting, all, spatial, failAbove, failed, stdout);
    else
        WriteText(setting, all, spatial, stdout);
    if (a.Has("report")) {
        const std::string path = a.Get("report", "");
        std::FILE *report = std::fopen(path.c_str(), "wb");
        if (!report) {
            std::fprintf(stderr, "zelprobe: %s: cannot be created\n", path.c_str());
            return ExitFile;
        }
        WriteReport(report, setting, all, spatial, logs, failAbove, failed);
        if (std::fclose(report) != 0) {
            std::fprintf(stderr, "zelprobe: %s: write error\n", path.c_str());
            return ExitFile;
        }
    }
    std::fflush(stdout);
    if (failed) {
        std::fprintf(stderr, "zelprobe: an average passes %s %% of the reference level\n", Fixed(failAbove, 1).c_str());
        return ExitAbove;
    }
    return ExitOk;
}

}  // namespace

Command ExposureCommand() {
    return {"exposure",
            "LOG.csv...",
            "time-averaged fields of logs as a percentage of an exposure standard",
            {{"standard", "ID", "exposure standard: icnirp-2020-public, fcc-occupational, ... (docs/exposure.md)"},
             {"frequency", "F", "the field's frequency: Hz, or with a suffix (900MHz, 2.45GHz)"},
             {"format", "FORMAT", "text (the default), csv or json"},
             {"report", "FILE", "also write a self-contained printable HTML report with plots"},
             {"fail-above", "PERCENT", "exit 4 when any time average passes PERCENT of the reference level"}},
            "Reads logs of zelprobe read --csv or zelprobe log (columns time, combined, units,\n"
            "and status and probe where present) and gives per probe: the reference level of\n"
            "--standard at --frequency (Hz, or 900MHz, 2.45GHz) with its source, the maximum\n"
            "reading, the maximum time average over the standard's averaging time and when,\n"
            "its percent of the level, the exposure ratio, its coverage and the time above the\n"
            "level; with several probes or logs (points of one survey) also their spatial\n"
            "average. Figures are in V/m, A/m or W/m2 whatever the units logged. Failed\n"
            "readings are gaps. --format text (default), csv or json; --report FILE writes a\n"
            "self-contained printable HTML report with plots. --fail-above PERCENT exits 4\n"
            "when any average passes PERCENT. Standards: icnirp-1998-public,\n"
            "icnirp-1998-occupational, icnirp-2020-public, icnirp-2020-occupational,\n"
            "icnirp-2020-local-public, icnirp-2020-local-occupational, fcc-public,\n"
            "fcc-occupational (docs/exposure.md).",
            RunExposure};
}
