#include "TExposureDecision.h"

#include <cmath>
#include <limits>

#include "TExposureUnits.h"

namespace {
const double NaN = std::numeric_limits<double>::quiet_NaN();

// An expanded uncertainty beyond this is no measurement a statement can rest on.
constexpr double MostDecibels = 20.0;

std::string Lower(const std::string &text) {
    std::string out;
    for (char c : text) out += static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    return out;
}
}  // namespace

TDecision::TDecision() : Lower(NaN), Upper(NaN) {}

bool TExposureDecision::ParseUncertainty(const std::string &text, double &decibels, double &percent,
                                         std::string &error) {
    std::string s;
    for (char c : text)
        if (c != ' ' && c != '\t') s += c;
    const std::string lower = Lower(s);
    const bool inPercent = !lower.empty() && lower.back() == '%';
    const bool inDecibels = lower.size() > 2 && lower.compare(lower.size() - 2, 2, "db") == 0;
    double value = 0;
    if ((!inPercent && !inDecibels) ||
        !TExposureUnits::ParseNumber(s.substr(0, s.size() - (inPercent ? 1 : 2)), value)) {
        error = "\"" + text + "\" is not an uncertainty (write it in dB, as 2dB, or in percent of the field, as 25%)";
        return false;
    }
    if (value < 0) {
        error = "the uncertainty " + text + " is below zero";
        return false;
    }
    const double db = inPercent ? 20.0 * std::log10(1.0 + value / 100.0) : value;
    if (db > MostDecibels) {
        error = "the uncertainty " + text + " is above 20 dB: no statement can rest on it";
        return false;
    }
    decibels = db;
    percent = inPercent ? value : NaN;
    return true;
}

TDecision TExposureDecision::Decide(bool power, double value, double limit, double decibels, DecisionRule rule) {
    TDecision d;
    if (std::isnan(value)) return d;
    const double factor = std::pow(10.0, decibels / (power ? 10.0 : 20.0));
    d.Lower = value / factor;
    d.Upper = value * factor;
    const bool valueWithin = value <= limit;
    const bool upperWithin = d.Upper <= limit;
    switch (rule) {
        case DecisionRule::Simple:
            d.Statement = valueWithin ? DecisionStatement::Within : DecisionStatement::Exceeds;
            break;
        case DecisionRule::GuardBand:
            d.Statement = upperWithin ? DecisionStatement::Within : DecisionStatement::Exceeds;
            break;
        case DecisionRule::NonBinary:
            if (upperWithin)
                d.Statement = DecisionStatement::Within;
            else if (d.Lower > limit)
                d.Statement = DecisionStatement::Exceeds;
            else
                d.Statement =
                    valueWithin ? DecisionStatement::ConditionallyWithin : DecisionStatement::ConditionallyExceeds;
            break;
    }
    return d;
}

const char *TExposureDecision::RuleId(DecisionRule rule) {
    switch (rule) {
        case DecisionRule::Simple:
            return "simple";
        case DecisionRule::GuardBand:
            return "guard-band";
        default:
            return "non-binary";
    }
}

bool TExposureDecision::ParseRule(const std::string &id, DecisionRule &rule) {
    for (DecisionRule r : {DecisionRule::Simple, DecisionRule::GuardBand, DecisionRule::NonBinary})
        if (Lower(id) == RuleId(r)) {
            rule = r;
            return true;
        }
    return false;
}

const char *TExposureDecision::RuleTitle(DecisionRule rule) {
    switch (rule) {
        case DecisionRule::Simple:
            return "binary statement for simple acceptance";
        case DecisionRule::GuardBand:
            return "binary statement with guard band";
        default:
            return "non-binary statement with guard band";
    }
}

const char *TExposureDecision::Words(DecisionStatement statement) {
    switch (statement) {
        case DecisionStatement::Within:
            return "within";
        case DecisionStatement::Exceeds:
            return "exceeds";
        case DecisionStatement::ConditionallyWithin:
            return "conditionally within";
        case DecisionStatement::ConditionallyExceeds:
            return "conditionally exceeds";
        default:
            return "not decided";
    }
}

const char *TExposureDecision::GuidanceTerm(DecisionStatement statement) {
    switch (statement) {
        case DecisionStatement::Within:
            return "pass";
        case DecisionStatement::Exceeds:
            return "fail";
        case DecisionStatement::ConditionallyWithin:
            return "conditional pass";
        case DecisionStatement::ConditionallyExceeds:
            return "conditional fail";
        default:
            return "no statement";
    }
}
