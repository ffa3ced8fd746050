// CPU cost of the library's own work per call: export dispatch and stored
// reads, error texts, every reply decoder and the conversions. The line is
// replaced by a channel that answers at once and the protocol's pauses by a
// sleeper that returns, so what is left is what the library adds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TErrorHandler.h"
#include "TFamily2400.h"
#include "TFamily5800.h"
#include "TFamily5800D.h"
#include "TFamily71xx.h"
#include "TFamily8310.h"
#include "TFamily8310D.h"
#include "TFamilyLaserTest.h"
#include "TProbeBaseCommChannel.h"
#include "TSerialProbe.h"
#include "TSerialProbesSCommand.h"
#include "ZELProbe.h"

namespace {

// Answers every receive from a fixed cycle of lines, as fast as it can.
class TReplayChannel : public TProbeBaseCommChannel {
public:
    explicit TReplayChannel(std::vector<std::string> replies) : Replies(std::move(replies)) {}
    // Hands out the next line at once, ignoring the time-out and what was sent. The list must hold
    // at least one line when this is called, because Replies[Next] is read before the wrap test.
    StatusCode Receive(std::string &reply, int32_t) override {
        reply = Replies[Next];
        // Next carries over from one operation to the next: with three replies it runs 0, 1, 2, 0.
        // An operation stays in step only if it receives a whole number of cycles, so a list must
        // match the exchanges of its operation in count and order.
        if (++Next == Replies.size()) Next = 0;
        LastResponse = reply;
        return 0;
    }
    // The command is dropped, so a reply depends on its place in the list and not on the request.
    bool Send(const std::string &) override { return true; }

private:
    std::vector<std::string> Replies;
    std::size_t Next = 0;
};

void NoPause(void *, uint32_t) {}

// Builds a probe that needs no hardware. The probe takes ownership of the channel, and the sleeper
// is replaced before the caller can start an operation, so no protocol pause gets into a timing.
template <class Probe>
std::unique_ptr<Probe> OnReplay(std::vector<std::string> replies) {
    auto probe = std::make_unique<Probe>(0);
    probe->AttachChannel(std::make_unique<TReplayChannel>(std::move(replies)));
    probe->SetSleeper(&NoPause, nullptr);
    return probe;
}

std::string Hex(int value, int digits) {
    char buffer[16];
    // The width is a minimum, padded with zeros: Hex(0x200, 3) gives "200", but a value needing
    // more digits is not cut and would lengthen the frame. Eight digits, the most a 32-bit value
    // takes, fit the buffer.
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, static_cast<unsigned>(value));
    return buffer;
}

// 18 characters: lead, echo, value, units tag, count, over, battery, axes.
std::string Frame71xx(const char *value = "1.000", const char *tag = " V ") {
    // The parts add up to 2 + 5 + 3 + 3 + 2 + 3 = 18, so a value passed in must have five
    // characters and a tag three.
    return std::string(":D") + value + tag + "100" + "  " + "EEE";
}

std::string Identity33(const std::string &model = "8310") {
    // With a model of four characters the length is 2 + 4 + 10 + 8 + 8 + 1 = 33; a longer or
    // shorter model shifts every field after it.
    return ":I" + model + "FW1.00    " + "SN123456" + "04012007" + "x";
}

// A coefficient text with P terms per curve: offset 0, multiplier 1,
// exponent 1 for every curve, as the probe would send it.
std::string CoefficientText(int termsPerCurve, const char *head = ":L") {
    std::string text = head;
    // There are 24 fields for each term: 72 with three terms, 96 with four. FieldIndex turns the
    // running number into term, and the other indices, so the text follows the probe code's own
    // field order.
    for (int i = 0; i < termsPerCurve * 24; ++i) {
        int t = 0, s = 0, r = 0, a = 0;
        TSerialProbesSCommand::FieldIndex(i, termsPerCurve, t, s, r, a);
        const double value = t == 2 || t == 3 ? 1.0 : 0.0;
        char line[32];
        // 1.0 is printed as "01.0000" and 0.0 as "00.0000"; LineToField then turns that line into
        // the form used in the probe's text.
        std::snprintf(line, sizeof line, value < 0 ? "%08.4f" : "%07.4f", value);
        text += TSerialProbesSCommand::LineToField(line);
    }
    return text;
}

template <class Probe>
void LoadCoefficients(Probe &probe, int termsPerCurve) {
    // UseFileCoefficients gets a writable buffer, so the text is a local copy built anew for each
    // probe.
    std::string text = CoefficientText(termsPerCurve);
    probe.UseFileCoefficients(text.data(), static_cast<int>(text.size()));
}

// A benchmark of a path that fails early would measure the wrong thing.
bool Expect(benchmark::State &state, StatusCode got, StatusCode wanted = 0) {
    // SkipWithError only marks the run as failed; the caller has to return on false, or it would
    // go on into its loop.
    if (got == wanted) return true;
    state.SkipWithError(("unexpected status " + std::to_string(got)).c_str());
    return false;
}

// The call is pasted in twice, so it runs once untimed for the status check and then once per
// iteration. The first run also consumes replies, which is why lists must cycle evenly. The bare
// return leaves the benchmark function itself, so this fits only functions returning void.
#define ZEL_BENCH_OP(state, call)              \
    if (!Expect(state, call)) return;          \
    for (auto _ : state) benchmark::DoNotOptimize(call)

// ---- Exports ------------------------------------------------------------

struct SimulatedProbe {
    ProbeHandle Handle{};
    // One synchronous reading is made here, outside the timed loop, so that the exports are
    // measured on a probe that has already been read.
    SimulatedProbe() {
        ZEL_CreateProbe("bench", &Handle, "SIMULATED", "Virtual");
        float x, y, z, c;
        ZEL_ReadFieldSynchronous(Handle, &x, &y, &z, &c);
    }
    ~SimulatedProbe() { ZEL_RemoveProbe(Handle); }
};

void BM_Export_Field(benchmark::State &state) {
    SimulatedProbe p;
    float x, y, z, c;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZEL_Field(p.Handle, &x, &y, &z, &c));
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_Export_Field);

void BM_Export_IsOperationComplete(benchmark::State &state) {
    SimulatedProbe p;
    for (auto _ : state) benchmark::DoNotOptimize(ZEL_IsOperationComplete(p.Handle));
}
BENCHMARK(BM_Export_IsOperationComplete);

void BM_Export_Model(benchmark::State &state) {
    SimulatedProbe p;
    char buffer[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZEL_Model(p.Handle, buffer, sizeof buffer));
        // Forces the bytes written to the buffer to count as used, so the compiler cannot drop the
        // writes.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Export_Model);

void BM_Export_BadHandle(benchmark::State &state) {
    SimulatedProbe p;  // a registry with one probe to search
    float x, y, z, c;
    // The address of a local int is a non-null handle that belongs to no probe, so the call takes
    // the path of an unknown handle.
    int stale = 0;
    for (auto _ : state) benchmark::DoNotOptimize(ZEL_Field(reinterpret_cast<ProbeHandle>(&stale), &x, &y, &z, &c));
}
BENCHMARK(BM_Export_BadHandle);

void BM_ErrorDescription(benchmark::State &state) {
    char buffer[128];
    int code = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZEL_GetErrorDescription(code, buffer, sizeof buffer));
        benchmark::ClobberMemory();
        // Codes run from 0 to 33 and start again, so the result is an average over 34 codes and
        // not the cost of one text.
        code = code == 33 ? 0 : code + 1;
    }
}
BENCHMARK(BM_ErrorDescription);

void BM_ErrorDescription_Handler(benchmark::State &state) {
    // The string lives outside the loop so that its storage can be reused from one code to the
    // next. The codes cycle as in the benchmark through the export, which makes the two
    // comparable.
    std::string text;
    int32_t code = 0;
    for (auto _ : state) {
        TErrorHandler::GetErrorDescription(code, text);
        benchmark::DoNotOptimize(text.data());
        code = code == 33 ? 0 : code + 1;
    }
}
BENCHMARK(BM_ErrorDescription_Handler);

// ---- 71xx ---------------------------------------------------------------

std::unique_ptr<TFamily71xx> Probe71xx(std::vector<std::string> replies, uint8_t range) {
    auto p = OnReplay<TFamily71xx>(std::move(replies));
    // The variant has to be set before SetupModel runs. The range is stored directly afterwards,
    // without a range command, so no reply is used up before the benchmark starts.
    p->ModelVariant = 7;
    p->SetupModel();
    p->Range.store(range);
    return p;
}

void BM_71xx_FrameDecode(benchmark::State &state) {
    // The replay list may be empty because the decoder is called directly and nothing is received.
    auto p = Probe71xx({}, 1);
    const std::string frame = Frame71xx();
    int index = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(p->ParseFieldReply(frame, index));
        index = index == 3 ? 1 : index + 1;
    }
}
BENCHMARK(BM_71xx_FrameDecode);

// Per axis: the axis command's echo, the range command's echo (automatic
// range only), the data frame.
void BM_71xx_ReadField_Auto(benchmark::State &state) {
    auto p = Probe71xx({":A", ":R", Frame71xx()}, 0);
    ZEL_BENCH_OP(state, p->ReadField());
}
BENCHMARK(BM_71xx_ReadField_Auto);

void BM_71xx_ReadField_Fixed(benchmark::State &state) {
    // A fixed range leaves out the range echo, so the cycle is two lines per axis where the
    // automatic range has three.
    auto p = Probe71xx({":A", Frame71xx()}, 1);
    ZEL_BENCH_OP(state, p->ReadField());
}
BENCHMARK(BM_71xx_ReadField_Fixed);

void BM_71xx_ReadBattery(benchmark::State &state) {
    auto p = Probe71xx({":B3.900"}, 1);
    ZEL_BENCH_OP(state, p->ReadBattery());
}
BENCHMARK(BM_71xx_ReadBattery);

TSerialProbe::SurveyReplies Survey() {
    TSerialProbe::SurveyReplies r;
    // Every slot first gets a valid frame; the special ones are overwritten afterwards, so this
    // order matters.
    for (auto &reply : r) reply = Frame71xx();
    r[0] = ":R";
    r[1] = ":R";
    // The last row of the model table matches: the longest search.
    r[17] = Frame71xx("1.000", "KV2");
    return r;
}

void BM_SurveyClassification(benchmark::State &state) {
    TSerialProbe p;
    const TSerialProbe::SurveyReplies replies = Survey();
    for (auto _ : state) {
        p.ClassifyModel(replies);
        benchmark::DoNotOptimize(p.DetectedFamily);
    }
}
BENCHMARK(BM_SurveyClassification);

// The whole 23-command survey with its classification and model setup.
void BM_71xx_Initialize(benchmark::State &state) {
    const TSerialProbe::SurveyReplies survey = Survey();
    // The replies are queued in survey order. Each Initialize has to use up the whole list for the
    // next one to begin again at the first reply.
    auto p = Probe71xx(std::vector<std::string>(survey.begin(), survey.end()), 0);
    if (!Expect(state, p->Initialize())) return;
    for (auto _ : state) {
        // Cleared before each run so that the variant found by the previous one does not carry
        // over. This extra step is why the loop is written out here instead of using the macro.
        p->ModelVariant = 0;
        benchmark::DoNotOptimize(p->Initialize());
    }
}
BENCHMARK(BM_71xx_Initialize);

void BM_Identification(benchmark::State &state) {
    TSerialProbe p;
    const std::string reply = Identity33();
    for (auto _ : state) benchmark::DoNotOptimize(p.ParseIdentity(reply));
}
BENCHMARK(BM_Identification);

// ---- S frames -----------------------------------------------------------

std::string Frame8310() {
    // Three digits per axis: 2 + 9 + 6 + 1 = 18 characters. The three axis values differ, 2048,
    // 1024 and 512.
    return ":S" + Hex(0x800, 3) + Hex(0x400, 3) + Hex(0x200, 3) + "00" + "01" + "10" + " ";
}
std::string Frame5800() {
    // Four digits per axis make this frame 21 characters long. All three values lie above 0x8000,
    // where the conversion benchmark of this family also starts.
    return ":S" + Hex(0x9000, 4) + Hex(0xA000, 4) + Hex(0x8800, 4) + "00" + "01" + "FF" + " ";
}

void BM_8310_SFrameDecode(benchmark::State &state) {
    auto p = OnReplay<TFamily8310>({});
    // This family is loaded with three terms per curve and the 5800 with four; the text length
    // depends on that number, so it must fit the probe type.
    LoadCoefficients(*p, 3);
    const std::string frame = Frame8310();
    for (auto _ : state) benchmark::DoNotOptimize(p->DecodeSFrame(frame));
}
BENCHMARK(BM_8310_SFrameDecode);

void BM_8310_ReadField(benchmark::State &state) {
    // One frame carries all three axes, so a single line is the whole cycle.
    auto p = OnReplay<TFamily8310>({Frame8310()});
    LoadCoefficients(*p, 3);
    ZEL_BENCH_OP(state, p->ReadField());
}
BENCHMARK(BM_8310_ReadField);

void BM_8310_ReadBattery(benchmark::State &state) {
    auto p = OnReplay<TFamily8310>({":B5A "});
    ZEL_BENCH_OP(state, p->ReadBattery());
}
BENCHMARK(BM_8310_ReadBattery);

void BM_8310_Initialize(benchmark::State &state) {
    // The four replies stand in the order Initialize asks for them: identity, coefficients,
    // battery, then the last one. The coefficient text starts with ":M" here, not with the default
    // ":L".
    auto p = OnReplay<TFamily8310>({Identity33(), CoefficientText(3, ":M"), ":B5A ", ":T002E"});
    ZEL_BENCH_OP(state, p->Initialize());
}
BENCHMARK(BM_8310_Initialize);

void BM_5800_SFrameDecode(benchmark::State &state) {
    auto p = OnReplay<TFamily5800>({});
    LoadCoefficients(*p, 4);
    const std::string frame = Frame5800();
    for (auto _ : state) benchmark::DoNotOptimize(p->DecodeSFrame(frame));
}
BENCHMARK(BM_5800_SFrameDecode);

void BM_5800_ReadField(benchmark::State &state) {
    auto p = OnReplay<TFamily5800>({Frame5800()});
    LoadCoefficients(*p, 4);
    ZEL_BENCH_OP(state, p->ReadField());
}
BENCHMARK(BM_5800_ReadField);

// D1: a calibrated combined value with its units tag.
void BM_5800D_D1Decode(benchmark::State &state) {
    // The two replies alternate, so consecutive readings differ in both value and units tag.
    auto p = OnReplay<TFamily5800D>({":D12.34 V ", ":D12.35MW2"});
    ZEL_BENCH_OP(state, p->ReadField());
}
BENCHMARK(BM_5800D_D1Decode);

// D3: three calibrated axis values.
void BM_8310D_D3Decode(benchmark::State &state) {
    // The values 01.23, 02.34 and 03.45 follow each other without separators, five characters
    // each.
    auto p = OnReplay<TFamily8310D>({":D01.2302.3403.45 "});
    ZEL_BENCH_OP(state, p->ReadField());
}
BENCHMARK(BM_8310D_D3Decode);

void BM_LaserStatusDecode(benchmark::State &state) {
    auto p = OnReplay<TFamilyLaserTest>({":s" + std::string(12, '0') + "0ABC" + "1234" + std::string(6, '0') +
                                         "0190" + "2000"});
    ZEL_BENCH_OP(state, p->ReadStatus());
}
BENCHMARK(BM_LaserStatusDecode);

void BM_2400_ReadField(benchmark::State &state) {
    auto p = OnReplay<TFamily2400>({"  :D 12.34"});
    ZEL_BENCH_OP(state, p->ReadField());
}
BENCHMARK(BM_2400_ReadField);

// ---- Coefficients and conversions ----------------------------------------

void BM_CoefficientTextDecode_8310(benchmark::State &state) {
    TFamily8310 p(0);
    const std::string text = CoefficientText(3);
    std::vector<char> work(text.begin(), text.end());
    for (auto _ : state) {
        // The decoder gets a writable buffer, so each iteration starts from a fresh copy of the
        // text. The copy is part of the measured time.
        std::memcpy(work.data(), text.data(), text.size());
        benchmark::DoNotOptimize(p.UseFileCoefficients(work.data(), static_cast<int>(work.size())));
    }
    // Lets the benchmark report bytes per second, which makes texts of different length
    // comparable: 72 fields here, 96 for the 5800.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CoefficientTextDecode_8310);

void BM_CoefficientTextDecode_5800(benchmark::State &state) {
    TFamily5800 p(0);
    const std::string text = CoefficientText(4);
    std::vector<char> work(text.begin(), text.end());
    for (auto _ : state) {
        std::memcpy(work.data(), text.data(), text.size());
        benchmark::DoNotOptimize(p.UseFileCoefficients(work.data(), static_cast<int>(work.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CoefficientTextDecode_5800);

template <class Probe>
void Conversions(benchmark::State &state, int termsPerCurve, int32_t low, int32_t high) {
    Probe p(0);
    LoadCoefficients(p, termsPerCurve);
    int32_t reading = low;
    int range = 1, axis = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.ConvertReading(reading, range, axis));
        // Steps through the readings by 97, for example 1, 98, 195, and goes back to low once the
        // reading just converted has reached high.
        reading = reading >= high ? low : reading + 97;
        // Range cycles through 1 to 4 and axis through 1 to 3. As 4 and 3 share no factor, twelve
        // iterations cover all twelve pairs, and so every curve set is used.
        range = range == 4 ? 1 : range + 1;
        axis = axis == 3 ? 1 : axis + 1;
    }
}
void BM_5800_Convert(benchmark::State &state) { Conversions<TFamily5800>(state, 4, 0x8000, 0xFFFE); }
BENCHMARK(BM_5800_Convert);
void BM_8310_Convert(benchmark::State &state) { Conversions<TFamily8310>(state, 3, 1, 0xFFE); }
BENCHMARK(BM_8310_Convert);

}  // namespace

// Supplies main, which runs the benchmarks registered above and handles the library's command-line
// options, such as a name filter.
BENCHMARK_MAIN();
