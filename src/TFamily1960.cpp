#include "TFamily1960.h"

TFamily1960::TFamily1960(int) : TFamily1975(0) {}

StatusCode TFamily1960::ReadBattery() {
    return ReadProbeBattery(14.0f, 12.0f);
}
