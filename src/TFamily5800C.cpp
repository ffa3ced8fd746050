#include "TFamily5800C.h"

#include <string>

TFamily5800C::TFamily5800C(int variant) : TFamily5800(variant) {
    UnitsText = "%";
}

StatusCode TFamily5800C::SetUnits(int) {
    return Status::CannotSet;
}

StatusCode TFamily5800C::SetRange(int) {
    return Status::CannotSet;
}

StatusCode TFamily5800C::ReadField() {
    std::string reply;
    const StatusCode s = Transact("D1\r", 300, 6, reply);
    if (s != Status::Ok) return s;
    Put(FieldCombined, SubstringToFloat(reply, 2, 4));
    return Status::Ok;
}

// The probe calibrates its own reading, so its coefficients are not read.
StatusCode TFamily5800C::Initialize() {
    return InitializeSteps(false);
}

// The probe keeps its range and units itself.
void TFamily5800C::Choices(int setting, std::vector<Choice> &choices, int &current) {
    ChoicesOfFixedProbe(setting, true, choices, current);
}
