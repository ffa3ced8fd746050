// A compliance statement from a measured value, its expanded uncertainty and
// a decision rule: the three rules of the laboratories' guidance on decision
// rules (simple acceptance; binary with a guard band; non-binary with a guard
// band), the guard band as wide as the uncertainty.
#pragma once
#include <string>

// Numbered as the ZELX_DECISION_ exports number them.
enum class DecisionRule { Simple = 0, GuardBand = 1, NonBinary = 2 };

// Numbered as the ZELX_STATEMENT_ exports number them.
enum class DecisionStatement {
    Within = 0,
    Exceeds = 1,
    ConditionallyWithin = 2,
    ConditionallyExceeds = 3,
    NotDecided = 4
};

struct TDecision {
    DecisionStatement Statement = DecisionStatement::NotDecided;
    double Lower, Upper;  // the value's bounds; NaN when not decided
    TDecision();
};

class TExposureDecision {
public:
    // The expanded uncertainty (coverage factor 2) of a field strength: "2dB",
    // "2 dB", "1.5 db" in decibels, "25%" in percent of the field strength
    // (20 log10(1 + U/100) dB). decibels: the result; percent: the percentage
    // given, NaN when the text was in decibels. False, with a sentence, for a
    // bare number (the unit is never guessed), a negative or absurd value.
    static bool ParseUncertainty(const std::string &text, double &decibels, double &percent, std::string &error);

    // The bounds of a value with an uncertainty in decibels: amplitudes (E,
    // H and their percent of a level) times 10^(+-U/20); powers (S, its
    // percent, the exposure ratio) times 10^(+-U/10). A value that is NaN
    // (nothing measured) is not decided.
    static TDecision Decide(bool power, double value, double limit, double decibels, DecisionRule rule);

    // "simple", "guard-band", "non-binary": the option values.
    static const char *RuleId(DecisionRule rule);
    static bool ParseRule(const std::string &id, DecisionRule &rule);
    // "binary statement for simple acceptance", ...: the rule as the guidance names it.
    static const char *RuleTitle(DecisionRule rule);
    // "within", "conditionally exceeds", "not decided": against a limit.
    static const char *Words(DecisionStatement statement);
    // "pass", "conditional fail", ...: the guidance's own terms.
    static const char *GuidanceTerm(DecisionStatement statement);
};
