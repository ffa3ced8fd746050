#include "TProbeBase.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include "TNumberText.h"
#include "platform/Thread.h"

TProbeBase::TProbeBase() {
    Params.Probe = this;
}

TProbeBase::~TProbeBase() {
    Platform::CloseThread(ThreadHandle);
    ThreadHandle = nullptr;
    Disconnect();
    std::free(ProbeName);
    ProbeName = nullptr;
}

const char *TProbeBase::GetProbeName() {
    return ProbeName;
}

void TProbeBase::SetProbeName(const char *name) {
    std::free(ProbeName);
    ProbeName = nullptr;
    if (!name) return;
    const std::size_t length = std::strlen(name);
    ProbeName = static_cast<char *>(std::malloc(length + 1));
    if (ProbeName) std::memcpy(ProbeName, name, length + 1);
}

// ---- Defaults of the virtual operations ---------------------------------

StatusCode TProbeBase::SetUnits(int) {
    return Status::Ok;
}
StatusCode TProbeBase::ZeroProbe() {
    return Status::CannotSet;
}
StatusCode TProbeBase::ReadField() {
    return Status::Ok;
}
StatusCode TProbeBase::Initialize() {
    return Status::Ok;
}
StatusCode TProbeBase::ReadTemperature() {
    return Status::Ok;
}
StatusCode TProbeBase::ReadBattery() {
    return Status::Ok;
}

void TProbeBase::AnalogConverter(int *x, int *y, int *z) {
    *x = *y = *z = 0;
}
void TProbeBase::Gain(int *x, int *y, int *z) {
    *x = *y = *z = 0;
}

StatusCode TProbeBase::SetRange(int) {
    return Status::Ok;
}

StatusCode TProbeBase::SupplyVoltage(float *volts) {
    *volts = 0.0f;
    return Status::Ok;
}
StatusCode TProbeBase::LaserCurrent(float *value) {
    *value = 0.0f;
    return Status::Ok;
}
StatusCode TProbeBase::LaserTemperature(float *value) {
    *value = 0.0f;
    return Status::Ok;
}

StatusCode TProbeBase::WriteCoefficients(std::string) {
    return Status::CannotSet;
}
StatusCode TProbeBase::CheckCoefficients(std::string) {
    return Status::NotAvailable;
}
StatusCode TProbeBase::ReadCoefficientFile(const char *, std::string &) {
    return Status::NotAvailable;
}
StatusCode TProbeBase::UseFileCoefficients(char *, int) {
    return Status::NotAvailable;
}
StatusCode TProbeBase::CalculateField(int, int, int, float *) {
    return Status::NotAvailable;
}
StatusCode TProbeBase::AxisEnable(int) {
    return Status::NotAvailable;
}

StatusCode TProbeBase::FindPeakedAxis(int *axis) {
    const float x = Get(FieldX), y = Get(FieldY), z = Get(FieldZ);
    if (x > y) {
        *axis = z > x ? 3 : 1;
    } else {
        *axis = z > y ? 3 : 2;
    }
    return Status::Ok;
}

StatusCode TProbeBase::AxisEnableStatus(int *mask) {
    *mask = 7;
    return Status::NotAvailable;
}

StatusCode TProbeBase::QueryRange(int *rangeX, int *rangeY, int *rangeZ, int *autoRange) {
    *rangeX = *rangeY = *rangeZ = *autoRange = 1;
    return Status::Ok;
}

StatusCode TProbeBase::LoadCorrectionFactors(const CorrectionDataStruct *, int) {
    return Status::CorrectionNotAvailable;
}
StatusCode TProbeBase::CorrectionFrequency(float) {
    return Status::CorrectionNotAvailable;
}

std::string TProbeBase::RangeName(int range, float top, const std::string &units) {
    std::string name = "range " + std::to_string(range);
    if (!(top > 0.0f) || !std::isfinite(top)) return name;
    return name + ": up to " + TNumberText::General(static_cast<double>(top), 5) + (units.empty() ? "" : " " + units);
}

void TProbeBase::Choices(int, std::vector<Choice> &choices, int &current) {
    choices.clear();
    current = -1;
}

// ---- Connection ---------------------------------------------------------

StatusCode TProbeBase::OpenConnection(const char *connectionText, int family) {
    ConnectionString = connectionText ? connectionText : "";
    StatusCode status = Status::Ok;
    Channel = CreateCommChannel(connectionText, family, status);
    Connected = Channel ? 1 : 0;
    CreationFamily = static_cast<uint8_t>(family);
    return status;
}

bool TProbeBase::Disconnect() {
    ConnectionString.clear();
    Channel.reset();
    Connected = 0;
    return true;
}

void TProbeBase::AttachChannel(std::unique_ptr<TProbeBaseCommChannel> channel) {
    Channel = std::move(channel);
    Connected = Channel ? 1 : 0;
}

// ---- Exchanges ----------------------------------------------------------

StatusCode TProbeBase::Transact(const char *command, int timeoutMs, int expectedLength, std::string &reply) {
    if (!Connected) return Status::NoResponse;
    Channel->Send(command);
    Channel->Receive(reply, timeoutMs);
    if (reply.empty()) return Status::NoResponse;
    if (reply.size() != static_cast<std::size_t>(expectedLength)) return Status::BadResponse;
    // The probe echoes the command letter after one leading character.
    if (reply.size() < 2 || reply[1] != command[0]) return Status::BadResponse;
    return Status::Ok;
}

StatusCode TProbeBase::ReadString(std::string &reply) {
    if (!Connected) return Status::NotConnected;
    const StatusCode s = Channel->Receive(reply, 1000);
    SetStatus(s);
    return s;
}

StatusCode TProbeBase::ReadReply(int timeoutMs) {
    if (!Connected) return Status::NotConnected;
    std::string reply = LastReply.Get();
    const StatusCode s = Channel->Receive(reply, timeoutMs);
    LastReply = reply;
    SetStatus(s);
    return s;
}

StatusCode TProbeBase::WriteString(const std::string &message) {
    if (!Connected) return Status::Ok;
    return Channel->Send(message) ? Status::Ok : Status::WriteError;
}

std::string TProbeBase::GetLastResponse() const {
    return Channel ? Channel->GetLastResponse() : std::string();
}

void TProbeBase::UpdateCombinedField() {
    const float x = Get(FieldX), y = Get(FieldY), z = Get(FieldZ);
    if (Get(SumAxes) == 1) {
        Put(FieldCombined, x + y + z);
        return;
    }
    double sum = static_cast<double>(x) * x;
    sum += static_cast<double>(y) * y;
    sum += static_cast<double>(z) * z;
    Put(FieldCombined, static_cast<float>(std::sqrt(sum)));
}

namespace {
// Copies at most 11 characters into a terminated 12-byte buffer.
void CopyField(const char *chars, int position, int length, char (&buffer)[12]) {
    buffer[0] = 0;
    if (!chars || position < 0 || length <= 0) return;
    if (length > 11) length = 11;
    int n = 0;
    // Stop at the text's end so a short reply is never read past.
    while (n < length && chars[position + n] != 0) {
        buffer[n] = chars[position + n];
        ++n;
    }
    buffer[n] = 0;
}

// The decimal text in [first, last) is 0.d1d2... times ten to the result:
// positive for numbers of 1 and above, zero or negative below. Only asked for
// out-of-range numbers, whose magnitude is far from 1 either way.
long long DecimalExponent(const char *first, const char *last) {
    long long position = 0;  // significant digits before the point, or minus the zeros after it
    bool significant = false, point = false;
    const char *p = first;
    for (; p < last && ((*p >= '0' && *p <= '9') || *p == '.'); ++p) {
        if (*p == '.') {
            point = true;
        } else if (!significant && *p == '0') {
            if (point) --position;
        } else {
            significant = true;
            if (!point) ++position;
        }
    }
    long long exponent = 0;
    if (p < last && (*p == 'e' || *p == 'E')) {
        ++p;
        bool minus = false;
        if (p < last && (*p == '+' || *p == '-')) minus = *p++ == '-';
        // Saturate: an exponent of any length must not wrap around.
        for (; p < last && *p >= '0' && *p <= '9'; ++p)
            if (exponent < 1000000000LL) exponent = exponent * 10 + (*p - '0');
        if (minus) exponent = -exponent;
    }
    return position + exponent;
}

}  // namespace

double TProbeBase::ParseDecimal(const char *text) {
    while (*text == ' ' || *text == '\t') ++text;
    const char *p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    const bool startsNumber = (*p >= '0' && *p <= '9') || (*p == '.' && p[1] >= '0' && p[1] <= '9');
    if (!startsNumber) return 0.0;
    double value = 0.0;
    const char *end = p + std::strlen(p);
    const std::from_chars_result parsed = std::from_chars(p, end, value, std::chars_format::general);
    // Beyond a double's range the reader leaves the value untouched; the
    // rounded result is infinity for an overflow and zero for an underflow.
    if (parsed.ec == std::errc::result_out_of_range)
        value = DecimalExponent(p, parsed.ptr) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}

float TProbeBase::SubstringToFloat(const char *chars, int position, int length) {
    char buffer[12];
    CopyField(chars, position, length, buffer);
    return static_cast<float>(ParseDecimal(buffer));
}

int32_t TProbeBase::SubstringToInt(const char *chars, int position, int length) {
    char buffer[12];
    CopyField(chars, position, length, buffer);
    const char *p = buffer;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10 + (*p++ - '0');
    return static_cast<int32_t>(negative ? -value : value);
}

float TProbeBase::SubstringToFloat(const std::string &text, int position, int length) {
    if (position < 0 || static_cast<std::size_t>(position) >= text.size()) return 0.0f;
    return SubstringToFloat(text.c_str(), position, length);
}

int32_t TProbeBase::SubstringToInt(const std::string &text, int position, int length) {
    if (position < 0 || static_cast<std::size_t>(position) >= text.size()) return 0;
    return SubstringToInt(text.c_str(), position, length);
}

uint8_t TProbeBase::GetDetectedFamily(uint8_t *variant) const {
    if (variant) *variant = ModelVariant;
    return DetectedFamily;
}

// ---- Pauses -------------------------------------------------------------

void TProbeBase::SetSleeper(SleepFunction sleeper, void *context) {
    Sleeper = sleeper;
    SleeperContext = context;
}

void TProbeBase::Pause(uint32_t ms) {
    if (Sleeper)
        Sleeper(SleeperContext, ms);
    else
        Platform::SleepMs(ms);
}

// ---- Engine -------------------------------------------------------------

bool TProbeBase::TakeIfIdle(bool claim, Platform::Thread *&finished) {
    TWCSectionGuard guard(HandleLock);
    finished = nullptr;
    if (Idle.load(std::memory_order_acquire) != 1) return false;
    finished = ThreadHandle;
    ThreadHandle = nullptr;
    if (claim) Idle.store(0, std::memory_order_relaxed);
    return true;
}

bool TProbeBase::Claim() {
    Platform::Thread *finished = nullptr;
    const bool claimed = TakeIfIdle(true, finished);
    Platform::CloseThread(finished);
    return claimed;
}

void TProbeBase::StartOperation(int operation) {
    if (Claim()) StartClaimed(operation, 0, Opener::Worker);
}

void TProbeBase::StartOperationWithValue(int operation, int value) {
    if (Claim()) StartClaimed(operation, value, Opener::Worker);
}

void TProbeBase::StartOperationWithText(int operation, std::string text) {
    if (Claim()) StartClaimedWithText(operation, std::move(text), Opener::Worker);
}

void TProbeBase::StartClaimed(int operation, int value, Opener opener) {
    // OpSetRange's Range is stored by the worker, which can take it back.
    Prepare(operation, value, opener);
    Launch();
}

void TProbeBase::StartClaimedWithText(int operation, std::string text, Opener opener) {
    Prepare(operation, 0, opener);
    Params.Text = std::move(text);
    Launch();
}

void TProbeBase::Prepare(int operation, int value, Opener opener) {
    SetStatus(Status::Ok);
    Params.Probe = this;
    Params.Operation = operation;
    Params.Value = value;
    Params.OpenedBy = opener;
}

void TProbeBase::Launch() {
    SetStatus(Status::Ok);
    // Held until the handle is stored: the worker may end at once, and no
    // claim may see it idle before its handle can be closed.
    TWCSectionGuard guard(HandleLock);
    uint32_t id = 0;
    Platform::Thread *thread = Platform::StartThread(&TProbeBase::WorkerEntry, &Params, &id);
    ThreadHandle = thread;
    ThreadId = id;
    if (!thread) {
        // Nothing will ever end this operation: give the probe back, or
        // leave that to the waiting caller, who finds no worker.
        SetStatus(Status::ThreadError);
        if (Params.OpenedBy == Opener::Worker) Idle.store(1, std::memory_order_release);
    }
}

void TProbeBase::WorkerEntry(void *parameters) {
    auto *params = static_cast<ThreadParameters *>(parameters);
    TProbeBase *probe = params->Probe;
    const int32_t operation = params->Operation;
    const int32_t value = params->Value;
    const std::string text = params->Text;
    const Opener opener = params->OpenedBy;
    probe->SetStatus(Status::Ok);
    probe->Idle.store(0, std::memory_order_relaxed);
    probe->RunOperation(operation, value, text, opener);
}

void TProbeBase::RunOperation(int32_t operation, int32_t value, const std::string &text, Opener opener) {
    StatusCode s = Status::Ok;
    try {
        switch (operation) {
            case OpReadField:
                s = ReadField();
                break;
            case OpInitialize:
                s = Initialize();
                break;
            case OpReadBattery:
                s = ReadBattery();
                break;
            case OpReadTemperature:
                s = ReadTemperature();
                break;
            case OpSetRange:
                s = SetRangeKeepingModeOnFailure(value);
                break;
            case OpSetUnits:
                s = SetUnits(value);
                break;
            case OpWriteCoefficients:
                s = WriteCoefficients(text);
                break;
            case OpCheckCoefficients:
                s = CheckCoefficients(text);
                break;
            case OpReadString:
                s = ReadReply(value);
                break;
            default:
                s = Status::InvalidParameter;
                break;
        }
    } catch (const PSFlags &failure) {
        s = failure.Code;
    } catch (...) {
        // Nothing may escape a thread entry; report it as the engine's own.
        s = Status::ThreadError;
    }
    SetStatus(s);
    // A waiting caller reads the results first and then opens the gate.
    if (opener == Opener::Worker) Idle.store(1, std::memory_order_release);
}

StatusCode TProbeBase::SetRangeKeepingModeOnFailure(int32_t value) {
    // The family sees the requested range; a call that fails leaves the mode
    // the host had, so a refused range never switches automatic ranging.
    const uint8_t before = Get(Range);
    Put(Range, static_cast<uint8_t>(value & 0xFF));
    const StatusCode s = SetRange(value);
    if (s != Status::Ok) Put(Range, before);
    return s;
}

void TProbeBase::WaitUntilIdle(uint32_t pollMs) {
    while (IsOperationComplete() != 1 && !Platform::ProcessTerminating()) Pause(pollMs);
}

uint8_t TProbeBase::IsOperationComplete() {
    Platform::Thread *finished = nullptr;
    const bool idle = TakeIfIdle(false, finished);
    Platform::CloseThread(finished);
    return idle ? 1 : 0;
}

StatusCode TProbeBase::WaitForOperation() {
    // The wait holds a reference of its own: a host thread that closes the
    // probe's reference meanwhile (IsOperationComplete, once the worker is
    // done) must not free the handle under it.
    HandleLock.Enter();
    Platform::Thread *thread = Platform::RetainThread(ThreadHandle);
    HandleLock.Leave();
    if (!thread) return Status::ThreadError;
    StatusCode result = Status::Ok;
    for (;;) {
        const Platform::ThreadState state = Platform::QueryThread(thread);
        if (state == Platform::ThreadState::Unknown) {
            result = Status::ThreadError;
            break;
        }
        if (state == Platform::ThreadState::Ended) break;
        // Blocks on the thread itself rather than polling each millisecond.
        Platform::WaitThread(thread, 1000);
    }
    if (result == Status::Ok) {
        // The probe's reference, unless someone has closed it already.
        HandleLock.Enter();
        Platform::Thread *own = ThreadHandle == thread ? thread : nullptr;
        if (own) ThreadHandle = nullptr;
        HandleLock.Leave();
        Platform::CloseThread(own);
    }
    Platform::CloseThread(thread);
    return result;
}
