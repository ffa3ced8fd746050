// The compliance statement: each point's highest time average (and the
// spatial average) against the limit, with the measurement uncertainty and
// a decision rule, decided by the library; and the one statement of the whole
// survey that every output opens with, in the same words.
#pragma once
#include <string>
#include <vector>

#include "../common/Options.h"
#include "Assessment.h"

namespace Exposure {

struct DecisionSetting {
    // --fail-above, --uncertainty or --decision given: the exit code follows the statement.
    bool Asked = false;
    double LimitPercent = 100;  // --fail-above PERCENT, else the reference level itself
    bool LimitGiven = false;
    double Decibels = 0;  // the expanded uncertainty (k = 2), 0 for none
    bool UncertaintyGiven = false;
    double UncertaintyPercent;  // as given in percent; NaN when in dB or none
    int Rule = ZELX_DECISION_SIMPLE;
    std::string RuleId, RuleTitle;  // "non-binary", "non-binary statement with guard band"
    DecisionSetting();
};

// From --fail-above, --uncertainty and --decision. The rule is simple
// acceptance without an uncertainty, non-binary with one, unless --decision
// names it. False with the usage error.
bool DecisionFromOptions(const ParsedArgs &args, DecisionSetting &setting, std::string &error);

// The survey's one statement.
struct Conclusion {
    int Statement = ZELX_STATEMENT_NOT_DECIDED;
    std::string Words, Guidance;
    std::string Text;  // "Exceeds the reference level: COM3 reaches 145.5 % of it ..."
    std::string Rule;  // the rule and the uncertainty it used, in words
    int ExitCode = 0;  // 0 within, 4 exceeds, 5 the others; 0 whenever no decision was asked for
};

// Decides every point and the spatial average (their Decision), and the
// survey: it exceeds when any of them exceeds, is within when all are, and
// otherwise the worst of conditionally exceeds, not decided and conditionally
// within, naming the point it rests on.
Conclusion Decide(const DecisionSetting &setting, std::vector<Figures> &all, Spatial &spatial);

// "U = 25 % (1.94 dB)", "U = 2.00 dB", "none": the uncertainty as every output gives it.
std::string UncertaintyText(const DecisionSetting &setting);
// "the reference level", "90.0 % of the reference level".
std::string LimitText(const DecisionSetting &setting);

}  // namespace Exposure
