#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "TExposureDecision.h"

namespace {
constexpr DecisionRule Simple = DecisionRule::Simple, GuardBand = DecisionRule::GuardBand,
                       NonBinary = DecisionRule::NonBinary;
constexpr DecisionStatement Within = DecisionStatement::Within, Exceeds = DecisionStatement::Exceeds,
                            CondWithin = DecisionStatement::ConditionallyWithin,
                            CondExceeds = DecisionStatement::ConditionallyExceeds,
                            NotDecided = DecisionStatement::NotDecided;

struct DecisionCase {
    bool Power;  // S or an exposure ratio: 10 log; E, H: 20 log
    double Value, Limit, Decibels;
    DecisionRule Rule;
    DecisionStatement Statement;
    double Lower, Upper;  // by hand
};

// Bounds by hand: 2 dB is a factor 10^(2/20) = 1.258925 on a field strength
// and 10^(2/10) = 1.584893 on a power; 3 dB is 1.412538 and 1.995262.
const DecisionCase DecisionCases[] = {
    // 70 % of the level: 70 * 1.258925 = 88.12 is at or below 100 under every rule.
    {false, 70, 100, 2, Simple, Within, 55.6030, 88.1248},
    {false, 70, 100, 2, GuardBand, Within, 55.6030, 88.1248},
    {false, 70, 100, 2, NonBinary, Within, 55.6030, 88.1248},
    // 85 %: 85 * 1.258925 = 107.01 passes the limit, 85 / 1.258925 = 67.52 does not.
    {false, 85, 100, 2, Simple, Within, 67.5179, 107.0087},
    {false, 85, 100, 2, GuardBand, Exceeds, 67.5179, 107.0087},
    {false, 85, 100, 2, NonBinary, CondWithin, 67.5179, 107.0087},
    // 110 %: 110 / 1.258925 = 87.38 is below the limit, the value above it.
    {false, 110, 100, 2, Simple, Exceeds, 87.3761, 138.4818},
    {false, 110, 100, 2, GuardBand, Exceeds, 87.3761, 138.4818},
    {false, 110, 100, 2, NonBinary, CondExceeds, 87.3761, 138.4818},
    // 130 %: even 130 / 1.258925 = 103.26 lies above it.
    {false, 130, 100, 2, NonBinary, Exceeds, 103.2627, 163.6603},
    // The same 70 % as a power: 70 * 1.584893 = 110.94 passes the limit.
    {true, 70, 100, 2, NonBinary, CondWithin, 44.1670, 110.9425},
    {true, 70, 100, 2, GuardBand, Exceeds, 44.1670, 110.9425},
    // Exposure ratios against 1, 3 dB: 0.5 * 1.995262 = 0.9976; 0.6 * 1.995262 = 1.1972.
    {true, 0.5, 1, 3, NonBinary, Within, 0.250594, 0.997631},
    {true, 0.6, 1, 3, NonBinary, CondWithin, 0.300712, 1.197157},
    // A field strength at the level with no uncertainty is within it (at or below).
    {false, 41.25, 41.25, 0, Simple, Within, 41.25, 41.25},
    {false, 41.25, 41.25, 0, GuardBand, Within, 41.25, 41.25},
    {false, 41.25, 41.25, 0, NonBinary, Within, 41.25, 41.25},
    // Nothing measured: no rule can decide.
    {false, std::nan(""), 100, 2, Simple, NotDecided, std::nan(""), std::nan("")},
    {true, std::nan(""), 1, 0, NonBinary, NotDecided, std::nan(""), std::nan("")},
};

TEST(ExposureDecision, EveryRuleGivesTheStatementItsBoundsDecide) {
    for (const DecisionCase &c : DecisionCases) {
        SCOPED_TRACE(std::string(TExposureDecision::RuleId(c.Rule)) + " " + std::to_string(c.Value) + " of " +
                     std::to_string(c.Limit) + " with " + std::to_string(c.Decibels) + " dB" +
                     (c.Power ? " (power)" : ""));
        const TDecision d = TExposureDecision::Decide(c.Power, c.Value, c.Limit, c.Decibels, c.Rule);
        EXPECT_EQ(TExposureDecision::Words(d.Statement), std::string(TExposureDecision::Words(c.Statement)));
        if (std::isnan(c.Lower)) {
            EXPECT_TRUE(std::isnan(d.Lower));
            EXPECT_TRUE(std::isnan(d.Upper));
        } else {
            EXPECT_NEAR(d.Lower, c.Lower, c.Lower * 2e-6);
            EXPECT_NEAR(d.Upper, c.Upper, c.Upper * 2e-6);
        }
    }
}

TEST(ExposureDecision, UncertaintyInDecibelsOrPercentOfTheField) {
    const struct {
        const char *Text;
        double Decibels;
        double Percent;  // NaN for a text in dB
    } good[] = {
        {"2dB", 2, std::nan("")},
        {"2 dB", 2, std::nan("")},
        {"1.5DB", 1.5, std::nan("")},
        {"0dB", 0, std::nan("")},
        // 20 log10(1.25) = 20 * 0.096910 = 1.93820 dB
        {"25%", 1.93820, 25},
        {"25 %", 1.93820, 25},
        // 20 log10(2) = 6.02060 dB
        {"100%", 6.02060, 100},
    };
    for (const auto &c : good) {
        double db = -1, percent = -1;
        std::string error;
        ASSERT_TRUE(TExposureDecision::ParseUncertainty(c.Text, db, percent, error)) << c.Text << ": " << error;
        EXPECT_NEAR(db, c.Decibels, 1e-5) << c.Text;
        if (std::isnan(c.Percent))
            EXPECT_TRUE(std::isnan(percent)) << c.Text;
        else
            EXPECT_EQ(percent, c.Percent) << c.Text;
    }
    const struct {
        const char *Text;
        const char *Says;
    } bad[] = {
        {"2", "is not an uncertainty (write it in dB"},
        {"", "is not an uncertainty"},
        {"dB", "is not an uncertainty"},
        {"-1dB", "below zero"},
        {"-5%", "below zero"},
        {"25%%", "is not an uncertainty"},
        {"30dB", "above 20 dB"},
        {"2,5dB", "is not an uncertainty"},
    };
    for (const auto &c : bad) {
        double db = 7, percent = 7;
        std::string error;
        EXPECT_FALSE(TExposureDecision::ParseUncertainty(c.Text, db, percent, error)) << c.Text;
        EXPECT_NE(error.find(c.Says), std::string::npos) << c.Text << ": " << error;
        EXPECT_EQ(db, 7) << c.Text;
    }
}

TEST(ExposureDecision, RulesAndStatementsByName) {
    const struct {
        DecisionRule Rule;
        const char *Id;
    } rules[] = {{Simple, "simple"}, {GuardBand, "guard-band"}, {NonBinary, "non-binary"}};
    for (const auto &r : rules) {
        DecisionRule parsed = Simple;
        EXPECT_TRUE(TExposureDecision::ParseRule(r.Id, parsed)) << r.Id;
        EXPECT_EQ(parsed, r.Rule);
        EXPECT_EQ(std::string(TExposureDecision::RuleId(r.Rule)), r.Id);
    }
    DecisionRule parsed = Simple;
    EXPECT_TRUE(TExposureDecision::ParseRule("Guard-Band", parsed));
    EXPECT_EQ(parsed, GuardBand);
    EXPECT_FALSE(TExposureDecision::ParseRule("strict", parsed));
    EXPECT_EQ(std::string(TExposureDecision::GuidanceTerm(CondExceeds)), "conditional fail");
    EXPECT_EQ(std::string(TExposureDecision::GuidanceTerm(Within)), "pass");
}

}  // namespace
