#include "JsonWriter.h"

#include <cmath>

#include "../common/Text.h"
#include "../serve/Json.h"
#include "Format.h"

namespace Exposure {

namespace {

std::string JsonLevel(const ExposureLevel &l) {
    return "{\"quantity\": " + Json::Quote(l.Symbol) + ", \"units\": " + Json::Quote(l.SIUnits) +
           ", \"value\": " + Json::Number(l.Value) + ", \"plane_wave\": " + (l.PlaneWave ? "true" : "false") +
           ", \"averaging_s\": " + Json::Number(l.WindowSeconds) + ", \"source\": " + Json::Quote(l.Source) + "}";
}

std::string JsonTime(double seconds) {
    return std::isfinite(seconds) ? Json::Quote(When(seconds)) : "null";
}

}  // namespace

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

}  // namespace Exposure
