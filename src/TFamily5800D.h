// 5800 probe that reports one calibrated combined value with the tag of the
// units it measures in; the library follows the probe's units.
#pragma once
#include "TFamily5800.h"

class TFamily5800D : public TFamily5800 {
public:
    struct UnitsTagEntry {
        const char *Tag;
        const char *Text;
        int SuperscriptIndex;  // -1: no superscript two
    };
    static const UnitsTagEntry UnitsTags[];
    static const std::size_t UnitsTagCount;

    explicit TFamily5800D(int variant = 0);

    StatusCode SetUnits(int units) override;
    StatusCode SetRange(int range) override;
    void Choices(int setting, std::vector<Choice> &choices, int &current) override;
    StatusCode ReadField() override;
    StatusCode Initialize() override;
    StatusCode FindPeakedAxis(int *axis) override;

    // The units text of a 3-character tag; empty for a tag not in the table.
    static std::string UnitsTextOfTag(const std::string &tag);
};
