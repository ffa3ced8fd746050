// The range and units choices each family offers by name (ZELX_GetChoices),
// from its model tables, its coefficients, or none where the probe keeps
// the setting to itself.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TFamily2400.h"
#include "TFamily5800.h"
#include "TFamily5800C.h"
#include "TFamily71xx.h"
#include "TFamily8310.h"
#include "TFamily8310D.h"
#include "TFamilyLaserHS.h"
#include "TFamilySimulated.h"
#include "ZELProbe.h"

namespace {

using Named = std::vector<std::pair<int, std::string>>;

Named ChoicesOf(TProbeBase &p, int setting, int &current) {
    std::vector<TProbeBase::Choice> choices;
    current = 12345;
    p.Choices(setting, choices, current);
    Named out;
    for (const auto &c : choices) out.emplace_back(c.Code, c.Name);
    return out;
}

const Named SCommandUnits = {{1, "V/m"}, {2, "mW/cm\xB2"}, {3, "(V/m)\xB2"}};
const Named PlainRanges = {{0, "automatic"}, {1, "range 1"}, {2, "range 2"}, {3, "range 3"}, {4, "range 4"}};

struct FamilyCase {
    const char *What;
    std::unique_ptr<TProbeBase> (*Make)();
    Named Ranges;
    int RangeInForce;
    Named Units;
    int UnitsInForce;
};

std::unique_ptr<TProbeBase> Model71xx(uint8_t variant, const char *tag) {
    auto p = std::make_unique<TFamily71xx>(variant);
    p->SetupModel();
    if (tag) {
        std::memcpy(p->UnitsTag, tag, 4);  // as a data frame's tag leaves it
        p->UnitsFromTag(p->UnitsTag);
    }
    return p;
}

}  // namespace

TEST(Choices, EachFamilyOffersWhatItsSettersTake) {
    const FamilyCase cases[] = {
        {"71xx HSE, electric field",
         [] { return Model71xx(7, " V "); },
         {{0, "automatic"},
          {1, "range 1: up to 1 V/m"},
          {2, "range 2: up to 3.162 V/m"},
          {3, "range 3: up to 10 V/m"},
          {4, "range 4: up to 31.62 V/m"}},
         0,
         {{1, "V/m"}, {2, "(V/m)\xB2"}, {3, "mW/cm\xB2"}},
         1},
        {"71xx HSE in squared units: the ranges of that group",
         [] { return Model71xx(7, " V2"); },
         {{0, "automatic"},
          {1, "range 1: up to 1 (V/m)\xB2"},
          {2, "range 2: up to 10 (V/m)\xB2"},
          {3, "range 3: up to 100 (V/m)\xB2"},
          {4, "range 4: up to 1000 (V/m)\xB2"}},
         0,
         {{1, "V/m"}, {2, "(V/m)\xB2"}, {3, "mW/cm\xB2"}},
         2},
        {"71xx 7146: three ranges",
         [] { return Model71xx(13, " V "); },
         {{0, "automatic"},
          {1, "range 1: up to 100 V/m"},
          {2, "range 2: up to 316.2 V/m"},
          {3, "range 3: up to 1000 V/m"}},
         0,
         {{1, "V/m"}, {2, "k(V/m)\xB2"}, {3, "mW/cm\xB2"}},  // its squared units are kilo
         1},
        {"71xx, magnetic field",
         [] { return Model71xx(7, "MA "); },
         {{0, "automatic"},
          {1, "range 1: up to 1 A/m"},
          {2, "range 2: up to 3.162 A/m"},
          {3, "range 3: up to 10 A/m"},
          {4, "range 4: up to 31.62 A/m"}},
         0,
         {{1, "A/m"}, {2, "(A/m)\xB2"}, {3, "mW/cm\xB2"}},
         1},
        {"8310 without coefficients: ranges without a scale",
         [] { return std::unique_ptr<TProbeBase>(new TFamily8310()); }, PlainRanges, 0, SCommandUnits, 1},
        {"8310 with coefficients: each range's full scale",
         [] {
             auto p = std::make_unique<TFamily8310>();
             // value = 0 + r * n^1: the count below over range, 4094, times the range.
             for (int r = 1; r <= 4; ++r)
                 for (int s = 1; s <= 2; ++s)
                     for (int a = 1; a <= 3; ++a) {
                         p->Coefficients[1][s][r][a] = 0.0f;
                         p->Coefficients[2][s][r][a] = static_cast<float>(r);
                         p->Coefficients[3][s][r][a] = 1.0f;
                     }
             p->SetUnits(3);
             return std::unique_ptr<TProbeBase>(std::move(p));
         },
         {{0, "automatic"},
          {1, "range 1: up to 4094 V/m"},
          {2, "range 2: up to 8188 V/m"},
          {3, "range 3: up to 12282 V/m"},
          {4, "range 4: up to 16376 V/m"}},
         0,
         SCommandUnits,
         3},
        {"8310 D3 keeps its range",
         [] { return std::unique_ptr<TProbeBase>(new TFamily8310D()); },
         {},
         -1,
         SCommandUnits,
         1},
        {"laser HS keeps its range",
         [] { return std::unique_ptr<TProbeBase>(new TFamilyLaserHS()); },
         {},
         -1,
         SCommandUnits,
         1},
        {"5800 takes both", [] { return std::unique_ptr<TProbeBase>(new TFamily5800()); }, PlainRanges, 0,
         SCommandUnits, 1},
        {"5800 C keeps both", [] { return std::unique_ptr<TProbeBase>(new TFamily5800C()); }, {}, -1, {}, -1},
        {"2400: four fixed ranges, its own units",
         [] { return std::unique_ptr<TProbeBase>(new TFamily2400()); },
         {{1, "range 1"}, {2, "range 2"}, {3, "range 3"}, {4, "range 4"}},
         -1,
         {},
         -1},
        {"simulated",
         [] { return std::unique_ptr<TProbeBase>(new TFamilySimulated()); },
         {{0, "automatic"}},
         0,
         {{1, "V/m"}},
         1},
    };
    for (const FamilyCase &c : cases) {
        SCOPED_TRACE(c.What);
        auto p = c.Make();
        int current = 0;
        EXPECT_EQ(ChoicesOf(*p, TProbeBase::ChoiceRange, current), c.Ranges);
        EXPECT_EQ(current, c.RangeInForce);
        EXPECT_EQ(ChoicesOf(*p, TProbeBase::ChoiceUnits, current), c.Units);
        EXPECT_EQ(current, c.UnitsInForce);
    }
}

TEST(Choices, TheExportWritesOneLinePerChoiceAndRefusesBadArguments) {
    ProbeHandle h = nullptr;
    ASSERT_EQ(ZEL_CreateProbe("choices", &h, "SIMULATED", "Virtual"), 0);
    char text[64];
    int current = 99;
    EXPECT_EQ(ZELX_GetChoices(h, ZELX_CHOICES_RANGE, &current, text, sizeof text), 0);
    EXPECT_STREQ(text, "0\tautomatic\n");
    EXPECT_EQ(current, 0);
    EXPECT_EQ(ZELX_GetChoices(h, ZELX_CHOICES_UNITS, &current, text, sizeof text), 0);
    EXPECT_STREQ(text, "1\tV/m\n");
    EXPECT_EQ(current, 1);
    char small[5];
    EXPECT_EQ(ZELX_GetChoices(h, ZELX_CHOICES_RANGE, &current, small, sizeof small), 0);
    EXPECT_STREQ(small, "0\tau");

    EXPECT_EQ(ZELX_GetChoices(h, 2, &current, text, sizeof text), 11);
    EXPECT_EQ(ZELX_GetChoices(h, -1, &current, text, sizeof text), 11);
    EXPECT_EQ(ZELX_GetChoices(h, ZELX_CHOICES_RANGE, nullptr, text, sizeof text), 11);
    EXPECT_EQ(ZELX_GetChoices(h, ZELX_CHOICES_RANGE, &current, nullptr, 10), 11);
    EXPECT_EQ(ZELX_GetChoices(h, ZELX_CHOICES_RANGE, &current, text, 0), 11);
    EXPECT_EQ(ZEL_RemoveProbe(h), 0);
    EXPECT_EQ(ZELX_GetChoices(h, ZELX_CHOICES_RANGE, &current, text, sizeof text), 1);
}
