#include "Decision.h"

#include <cmath>

#include "../common/Context.h"
#include "Format.h"

namespace Exposure {

namespace {

// Worse statements rank higher: one value exceeding makes the survey exceed;
// an unmeasured point keeps it from being within.
int Rank(int statement) {
    switch (statement) {
        case ZELX_STATEMENT_EXCEEDS:
            return 4;
        case ZELX_STATEMENT_CONDITIONALLY_EXCEEDS:
            return 3;
        case ZELX_STATEMENT_NOT_DECIDED:
            return 2;
        case ZELX_STATEMENT_CONDITIONALLY_WITHIN:
            return 1;
        default:
            return 0;
    }
}

void Words(Verdict &v) {
    char words[32], guidance[32];
    ZELX_ExposureStatement(v.Statement, words, sizeof words, guidance, sizeof guidance);
    v.Words = words;
    v.Guidance = guidance;
}

Verdict DecideOne(const DecisionSetting &setting, int quantity, double percent, bool overRange) {
    Verdict v;
    // A percent of an E or H level widens as a field strength, of an S level as a power.
    ZELX_ExposureDecide(quantity, std::isfinite(percent) ? percent : std::nan(""), setting.LimitPercent,
                        setting.Decibels, setting.Rule, &v.Statement, &v.Lower, &v.Upper);
    // Readings over the probe's range are lower bounds of the field: they can show that it exceeds,
    // never that it is within.
    v.OverRange = overRange;
    if (overRange && (v.Statement == ZELX_STATEMENT_WITHIN || v.Statement == ZELX_STATEMENT_CONDITIONALLY_WITHIN))
        v.Statement = ZELX_STATEMENT_NOT_DECIDED;
    Words(v);
    return v;
}

}  // namespace

DecisionSetting::DecisionSetting() : UncertaintyPercent(std::nan("")) {}

bool DecisionFromOptions(const ParsedArgs &args, DecisionSetting &d, std::string &error) {
    if (args.Has("fail-above")) {
        if (!ParseDouble(args.Get("fail-above", ""), d.LimitPercent) || !std::isfinite(d.LimitPercent) ||
            d.LimitPercent <= 0) {
            error = "--fail-above needs a percentage of the reference level above 0";
            return false;
        }
        d.LimitGiven = true;
    }
    if (args.Has("uncertainty")) {
        const std::string text = args.Get("uncertainty", "");
        if (ZELX_ExposureParseUncertainty(text.c_str(), &d.Decibels, &d.UncertaintyPercent) != 0) {
            error =
                "--uncertainty needs the expanded uncertainty (k = 2) in dB or percent of the field, as 2dB or "
                "25% (\"" +
                text + "\" is not one, or is above 20 dB)";
            return false;
        }
        d.UncertaintyGiven = true;
    }
    d.Rule = d.UncertaintyGiven ? ZELX_DECISION_NON_BINARY : ZELX_DECISION_SIMPLE;
    if (args.Has("decision")) {
        const std::string wanted = args.Get("decision", "");
        std::string known;
        char id[32];
        bool found = false;
        for (int r = 0; ZELX_ExposureRule(r, id, sizeof id, nullptr, 0) == 0; ++r) {
            known += (r ? ", " : "") + std::string(id);
            if (wanted == id) {
                d.Rule = r;
                found = true;
            }
        }
        if (!found) {
            error = "--decision is one of " + known;
            return false;
        }
    }
    char id[32], title[128];
    ZELX_ExposureRule(d.Rule, id, sizeof id, title, sizeof title);
    d.RuleId = id;
    d.RuleTitle = title;
    d.Asked = d.LimitGiven || d.UncertaintyGiven || args.Has("decision");
    return true;
}

std::string UncertaintyText(const DecisionSetting &d) {
    if (!d.UncertaintyGiven) return "none";
    if (std::isfinite(d.UncertaintyPercent))
        return "U = " + Plain(d.UncertaintyPercent) + " % of the field = " + Fixed(d.Decibels, 2) + " dB (k = 2)";
    return "U = " + Fixed(d.Decibels, 2) + " dB (k = 2)";
}

std::string LimitText(const DecisionSetting &d) {
    return d.LimitPercent == 100 ? std::string("the reference level")
                                 : Fixed(d.LimitPercent, 1) + " % of the reference level";
}

Conclusion Decide(const DecisionSetting &setting, std::vector<Figures> &all, Spatial &spatial) {
    struct Item {
        std::string Name;
        const Verdict *V;
        double Percent;
        std::string OverRangeAt;  // the point whose readings were over range, where one was
    };
    std::vector<Item> items;
    std::string overRangeAt;
    for (Figures &f : all) {
        f.Decision = DecideOne(setting, f.Level.Quantity, f.Percent, f.OverRange > 0);
        items.push_back({f.Name, &f.Decision, f.Percent, f.OverRange > 0 ? f.Name : std::string()});
        if (f.OverRange > 0 && overRangeAt.empty()) overRangeAt = f.Name;
    }
    if (spatial.Present) {
        spatial.Decision = DecideOne(setting, spatial.Level.Quantity, spatial.Percent, !overRangeAt.empty());
        items.push_back({"the spatial average of " + std::to_string(spatial.Points) + " points", &spatial.Decision,
                         spatial.Percent, overRangeAt});
    }
    const Item *worst = nullptr;
    for (const Item &i : items)
        if (!worst || Rank(i.V->Statement) > Rank(worst->V->Statement) ||
            (Rank(i.V->Statement) == Rank(worst->V->Statement) && i.Percent > worst->Percent))
            worst = &i;
    Conclusion c;
    if (!worst) return c;
    const Verdict &v = *worst->V;
    c.Statement = v.Statement;
    c.Words = v.Words;
    c.Guidance = v.Guidance;
    const std::string limit = LimitText(setting);
    const std::string with = setting.UncertaintyGiven ? " with " + UncertaintyText(setting) : std::string();
    const std::string highest = "the highest time average is " + Beside(worst->Percent, setting.LimitPercent) +
                                " % of the level, at " + worst->Name;
    const std::string figure = "the time average reaches " + Beside(worst->Percent, setting.LimitPercent) +
                               " % of the level at " + worst->Name;
    switch (v.Statement) {
        case ZELX_STATEMENT_WITHIN:
            c.Text =
                "Within " + limit + ": " + highest +
                (setting.UncertaintyGiven ? " (upper bound " + Beside(v.Upper, setting.LimitPercent) + " %" + with + ")"
                                          : "") +
                ".";
            break;
        case ZELX_STATEMENT_EXCEEDS:
            // The guard band's binary rule: the value itself may lie within, its upper bound does not.
            if (!(worst->Percent > setting.LimitPercent)) {
                c.Text = "Exceeds " + limit + " by the guard band: " + highest + ", and its upper bound " +
                         Beside(v.Upper, setting.LimitPercent) + " %" + with + " lies above the limit.";
                break;
            }
            c.Text =
                "Exceeds " + limit + ": " + figure +
                (setting.UncertaintyGiven ? " (lower bound " + Beside(v.Lower, setting.LimitPercent) + " %" + with + ")"
                                          : "") +
                ".";
            break;
        case ZELX_STATEMENT_CONDITIONALLY_WITHIN:
            c.Text = "Conditionally within " + limit + ": " + highest + ", but its upper bound " +
                     Beside(v.Upper, setting.LimitPercent) + " %" + with + " lies above the limit.";
            break;
        case ZELX_STATEMENT_CONDITIONALLY_EXCEEDS:
            c.Text = "Conditionally exceeds " + limit + ": " + figure + ", but its lower bound " +
                     Beside(v.Lower, setting.LimitPercent) + " %" + with + " lies within the limit.";
            break;
        default:
            if (v.OverRange && std::isfinite(worst->Percent)) {
                c.Text = "Not decided: readings at " + worst->OverRangeAt +
                         " were over the probe's range, so the field may be higher than read; " +
                         (worst->OverRangeAt == worst->Name ? std::string("the highest time average") : worst->Name) +
                         ", at least " + Beside(worst->Percent, setting.LimitPercent) +
                         " % of the level, cannot be shown within " + limit + ".";
                break;
            }
            c.Text = "Not decided: nothing was measured at " + worst->Name +
                     (v.OverRange ? " but readings over the probe's range (the field may be far above the level)"
                                  : " (no valid reading in any averaging window)") +
                     ", so no statement can be made.";
    }
    if (v.Statement == ZELX_STATEMENT_WITHIN || v.Statement == ZELX_STATEMENT_CONDITIONALLY_WITHIN) {
        // A statement that something is within says on how little it rests: the point whose highest average
        // covers the least of its window.
        const Figures *least = nullptr;
        for (const Figures &f : all)
            if (std::isfinite(f.Percent) && f.Peaks.Coverage < 1 &&
                (!least || f.Peaks.Coverage < least->Peaks.Coverage))
                least = &f;
        if (least)
            c.Text += " Partial: at " + least->Name + " readings cover only " +
                      Fixed(std::floor(1000 * least->Peaks.Coverage) / 10, 1) +
                      " % of the window of its highest average; the rest was not measured.";
    }
    c.Rule = "decision rule: " + setting.RuleTitle + " (" + setting.RuleId + ", ILAC-G8:09/2019" +
             (setting.Rule == ZELX_DECISION_SIMPLE ? std::string(")") : std::string("; guard band w = U)")) +
             "; uncertainty " + UncertaintyText(setting) + "; ILAC-G8: " + v.Guidance;
    if (setting.Asked)
        c.ExitCode = v.Statement == ZELX_STATEMENT_WITHIN    ? ExitOk
                     : v.Statement == ZELX_STATEMENT_EXCEEDS ? ExitAbove
                                                             : ExitUndecided;
    return c;
}

}  // namespace Exposure
