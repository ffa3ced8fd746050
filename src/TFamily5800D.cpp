#include "TFamily5800D.h"

#include <cstring>
#include <string>

const TFamily5800D::UnitsTagEntry TFamily5800D::UnitsTags[] = {
    {" V ", "V/m", -1}, {"MW2", "mW/cm2", 5},  {" V2", "(V/m)2", 5}, {"MA ", "mA/m", -1},
    {" A ", "A/m", -1}, {"MA2", "m(A/m)2", 6}, {" W2", "W/m2", 3},   {"UW2", "uW/cm2", 5},
};
const std::size_t TFamily5800D::UnitsTagCount = sizeof UnitsTags / sizeof UnitsTags[0];

TFamily5800D::TFamily5800D(int variant) : TFamily5800(variant) {}

StatusCode TFamily5800D::SetUnits(int) {
    return Status::CannotSet;
}

StatusCode TFamily5800D::SetRange(int) {
    return Status::CannotSet;
}

std::string TFamily5800D::UnitsTextOfTag(const std::string &tag) {
    for (std::size_t i = 0; i < UnitsTagCount; ++i) {
        const UnitsTagEntry &entry = UnitsTags[i];
        if (tag != entry.Tag) continue;
        std::string text = entry.Text;
        const int index = entry.SuperscriptIndex;
        if (index >= 0 && static_cast<std::size_t>(index) < text.size()) text[index] = static_cast<char>(0xB2);
        return text;
    }
    return std::string();
}

StatusCode TFamily5800D::ReadField() {
    std::string reply;
    const StatusCode s = Transact("D1\r", 300, 10, reply);
    if (s != Status::Ok) return s;
    Put(FieldCombined, SubstringToFloat(reply, 2, 5));
    const std::string tag = reply.substr(7, 3);
    if (std::memcmp(UnitsTag, tag.data(), 3) != 0) {
        std::memcpy(UnitsTag, tag.data(), 3);
        UnitsTag[3] = 0;
        UnitsText = UnitsTextOfTag(tag);
    }
    return Status::Ok;
}

StatusCode TFamily5800D::Initialize() {
    return InitializeSteps(false);
}

// The gain codes never change on this probe, so the largest axis value decides.
StatusCode TFamily5800D::FindPeakedAxis(int *axis) {
    return TProbeBase::FindPeakedAxis(axis);
}

// The probe keeps its range and units itself.
void TFamily5800D::Choices(int setting, std::vector<Choice> &choices, int &current) {
    ChoicesOfFixedProbe(setting, true, choices, current);
}
