/*
 * Builds the record that ties readings to the instrument and settings that produced them.
 * DescribeInstrument refreshes the units, reads range and axes from the probe, and has
 * InstrumentContent write everything as JSON members. InstrumentId derives the record's id from
 * that content, and InstrumentLine joins the two into one line. Since the id is a hash of the
 * text, a change to a key, the order or the number format gives new ids for the same instrument.
 * InstrumentSummary later puts a series of such records into words.
 */
#include "InstrumentRecord.h"

#include "../host/Host.h"
#include "Json.h"
#include "Sha256.h"
#include "Text.h"

// Fills in only the host and the version. The correction and coefficient files are for the caller
// to add, and an empty file name is written as null.
InstrumentSources LocalInstrumentSources() {
    InstrumentSources s;
    s.Host = Host::Hostname();
    char version[32] = "";
    ZEL_Version(version, sizeof version);
    s.Version = version;
    return s;
}

InstrumentSettings ReadInstrumentSettings(ProbeHandle h) {
    InstrumentSettings s;
    // Starts at -1 so that a successful call that names no current choice is not taken for range
    // 0.
    int current = -1;
    char choices[4096] = "";
    if (ZELX_GetChoices(h, ZELX_CHOICES_RANGE, &current, choices, sizeof choices) == 0 && current >= 0) {
        s.HasRange = true;
        s.RangeCode = current;
        // Lines "CODE<tab>NAME"; the one in force names it.
        const std::string all = choices, prefix = std::to_string(current) + "\t";
        // With "1<tab>Low", a newline, "2<tab>High" and current 2, the first line ends at 5, the
        // second starts at 6 and matches "2<tab>", and the name is the four characters from 8,
        // "High". The tab in the prefix keeps code 1 from matching a line for code 12.
        for (std::size_t at = 0; at < all.size();) {
            std::size_t end = all.find('\n', at);
            // The last line may lack its newline, so it ends at the end of the text.
            if (end == std::string::npos) end = all.size();
            if (all.compare(at, prefix.size(), prefix) == 0)
                s.RangeName = all.substr(at + prefix.size(), end - at - prefix.size());
            at = end + 1;
        }
    }
    int axes = 7;
    const int status = ZEL_AxisEnableStatus(h, &axes);
    // 28: no axis control, every axis reads.
    if (status == 0 || status == 28) {
        // With any other status this is not set, and the record shows null for the axes instead of
        // a guess.
        s.HasAxes = true;
        s.Axes = status == 0 ? axes : 7;
    }
    return s;
}

namespace {

// For texts held in the ANSI code page, which must become UTF-8 before they are quoted as JSON.
// File paths and the host name go through AsUtf8 instead.
std::string Text(const std::string &ansi) {
    return Json::Quote(AnsiToUtf8(ansi));
}

// Bit 4 is x, 2 is y and 1 is z, so mask 6 gives "xy", 7 gives "xyz" and 0 gives an empty string.
std::string AxisLetters(int mask) {
    std::string letters;
    if (mask & 4) letters += 'x';
    if (mask & 2) letters += 'y';
    if (mask & 1) letters += 'z';
    return letters;
}

}  // namespace

// Returns the members without the surrounding braces, because InstrumentId wraps them as they are
// and InstrumentLine puts the id in front. Every key is written each time, with null for what is
// not known.
std::string InstrumentContent(const Acquire::ProbeIdentity &id, const InstrumentSettings &settings,
                              const InstrumentSources &sources) {
    std::string json = "\"probe\":" + Text(id.Key) + ",\"label\":" + Text(id.Label) + ",\"model\":" + Text(id.Model) +
                       ",\"serial\":" + Text(id.Serial) + ",\"firmware\":" + Text(id.Firmware) +
                       ",\"calibration\":" + Text(id.Calibration) + ",\"units\":" + Text(id.Units) + ",\"range\":";
    if (settings.HasRange)
        json += "{\"code\":" + std::to_string(settings.RangeCode) + ",\"name\":" + Text(settings.RangeName) + "}";
    else
        json += "null";
    json += ",\"axes\":" + (settings.HasAxes ? Json::Quote(AxisLetters(settings.Axes)) : std::string("null"));
    json += ",\"correction\":";
    if (sources.CorrectionFile.empty())
        json += "null";
    else
        json += "{\"file\":" + Json::Quote(AsUtf8(sources.CorrectionFile)) +
                ",\"sha256\":" + Json::Quote(sources.CorrectionSha256) + ",\"frequency\":" +
                (sources.HasCorrectionFrequency ? Json::Number(sources.CorrectionFrequency) : std::string("null")) +
                "}";
    json += ",\"coefficients\":";
    if (sources.CoefficientFile.empty())
        json += "null";
    else
        json += "{\"file\":" + Json::Quote(AsUtf8(sources.CoefficientFile)) +
                ",\"sha256\":" + Json::Quote(sources.CoefficientSha256) + "}";
    // The creation time and generation are part of the hashed text, so a probe created again gets
    // another id even when its settings are the same.
    json += ",\"host\":" + Json::Quote(AsUtf8(sources.Host)) + ",\"zelprobe\":" + Json::Quote(sources.Version) +
            ",\"created\":" + Json::Quote(UtcTimestamp(id.CreatedMs)) +
            ",\"generation\":" + std::to_string(id.Generation);
    return json;
}

std::string InstrumentId(const std::string &content) {
    // The hash covers the object without its "record" member, which cannot contain its own digest.
    // To check a stored line, take that member out and hash the rest, braces included. The id is
    // the first 16 characters of the digest.
    return Sha256::Of("{" + content + "}").substr(0, 16);
}

std::string InstrumentLine(const std::string &id, const std::string &content) {
    return "{\"record\":" + Json::Quote(id) + "," + content + "}";
}

void DescribeInstrument(const InstrumentSources &sources, ProbeHandle h, Acquire::ProbeIdentity &identity) {
    // The units may have been changed since the creation (--units, a command).
    char units[256] = "";
    // Must run before the content is built, since the units are part of it. If the call fails, the
    // units already in identity stand.
    if (ZEL_GetUnitsString(h, units, sizeof units) == 0) identity.Units = units;
    const std::string content = InstrumentContent(identity, ReadInstrumentSettings(h), sources);
    identity.Record = InstrumentId(content);
    identity.RecordJson = InstrumentLine(identity.Record, content);
}

std::vector<std::string> InstrumentSummary(const std::vector<std::shared_ptr<const Acquire::ProbeIdentity>> &records) {
    std::vector<std::string> lines;
    // Points into the caller's records, which keep the identity alive during the loop. It is null
    // for the first record, whose line therefore says nothing about a change.
    const Acquire::ProbeIdentity *before = nullptr;
    for (const auto &r : records) {
        std::string line = "record " + r->Record + ": " + Trim(r->Model) + " serial " + Trim(r->Serial) +
                           ", calibration " + Trim(r->Calibration);
        if (before) {
            // The same generation means the probe was not created again, so only its settings can
            // differ. Otherwise model and serial decide: generation 1 with serial A followed by
            // generation 2 with serial B is reported as another instrument, and with serial A
            // again as the same one. If both differ, the line names the model.
            if (r->Generation == before->Generation)
                line += "; settings changed by a command";
            else if (r->Serial != before->Serial || r->Model != before->Model)
                line += "; re-created " + UtcTimestamp(r->CreatedMs) + " answering another " +
                        (r->Model != before->Model ? "model" : "serial") + ": another instrument";
            else
                line += "; re-created " + UtcTimestamp(r->CreatedMs) + ", the same instrument";
        }
        lines.push_back(line);
        before = r.get();
    }
    return lines;
}
