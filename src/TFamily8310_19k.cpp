#include "TFamily8310_19k.h"

TFamily8310_19k::TFamily8310_19k(int variant) : TFamily8310(variant) {}

// Back to 9600 baud, where the next host will look for the probe.
TFamily8310_19k::~TFamily8310_19k() {
    SendClosingCommand("F1\r");
}

StatusCode TFamily8310_19k::Initialize() {
    StatusCode s = ReadIdentity(250);
    if (s == Status::Ok) {
        s = ReadProbeCoefficients(CoefficientLength, CoefficientTimeout);
        if (s != Status::Ok) return s;
        std::string reply;
        Transact("F2\r", 250, 3, reply);
        if (Channel) Channel->SetLineSettings(FastLineSettings);
        return s;
    }
    // A probe left at 19200 baud by an earlier session does not answer at 9600.
    if (Channel) Channel->SetLineSettings(FastLineSettings);
    s = ReadIdentity(250);
    if (s == Status::Ok) s = ReadProbeCoefficients(CoefficientLength, CoefficientTimeout);
    return s;
}

StatusCode TFamily8310_19k::SetRange(int) {
    return Status::CannotSet;
}

// The probe keeps its range itself.
void TFamily8310_19k::Choices(int setting, std::vector<Choice> &choices, int &current) {
    ChoicesOfFixedProbe(setting, false, choices, current);
}
