#include "TFamily8310_9600.h"

TFamily8310_9600::TFamily8310_9600(int variant) : TFamily8310(variant) {}

StatusCode TFamily8310_9600::SetRange(int) {
    return Status::CannotSet;
}

// The probe keeps its range itself.
void TFamily8310_9600::Choices(int setting, std::vector<Choice> &choices, int &current) {
    ChoicesOfFixedProbe(setting, false, choices, current);
}
