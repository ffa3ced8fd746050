// The 71xx classes against every emulated model of the series, without a
// line: the channel hands each command to the model and queues its replies.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Model71xx.h"
#include "TFamily1960.h"
#include "TFamily1975.h"
#include "TFamily7106.h"
#include "TFamily71xx.h"
#include "TFamilySingle.h"
#include "TScriptedChannel.h"

namespace {

class TModelChannel : public TProbeBaseCommChannel {
public:
    explicit TModelChannel(emu::Model &model) : Model(model) {}
    bool Send(const std::string &message) override {
        // The serial channel purges what was not read before each command.
        Pending.clear();
        Sent.push_back(message);
        std::vector<std::string> replies;
        Model.Handle(message, replies);
        for (std::string r : replies) {
            while (!r.empty() && (r.back() == '\r' || r.back() == '\n')) r.pop_back();
            Pending.push_back(r);
        }
        return true;
    }
    StatusCode Receive(std::string &reply, int32_t) override {
        reply.clear();
        if (Pending.empty()) return Status::ReadError;
        reply = Pending.front();
        Pending.pop_front();
        LastResponse = reply;
        return Status::Ok;
    }
    std::vector<std::string> Sent;

private:
    emu::Model &Model;
    std::deque<std::string> Pending;
};

struct Expected {
    const char *Name;
    const char *Model;
    uint8_t Variant;
    uint8_t Family;
    uint8_t SingleAxis;
};

const std::vector<Expected> Classified = {
    {"1960", "QV-1960", 1, 15, 1},        {"1975", "QV-1975", 2, 16, 1},       {"7112", "QV-7112", 3, 7, 0},
    {"7124CH", "QV-7124 CH", 4, 7, 0},    {"7124GRE", "QV-7124 GRE", 5, 7, 0}, {"7124HCH", "QV-7124 HCH", 6, 7, 0},
    {"7124HSE", "QV-7124 HSE", 7, 7, 0},  {"7124LFH", "QV-7124 LFH", 8, 7, 0}, {"7124MSE", "QV-7124 MSE", 9, 7, 0},
    {"7124STE", "QV-7124 STE", 10, 7, 0}, {"7143", "QV-7143", 11, 7, 0},       {"7140", "QV-7140/7145", 12, 8, 1},
    {"7146", "QV-7146", 13, 8, 1},        {"7147", "QV-7147", 14, 8, 1},
};

// The library class a host would create for the model, connected to it.
struct Rig {
    std::unique_ptr<emu::Model71xx> Emulated;
    std::unique_ptr<TFamily71xx> Probe;
    TModelChannel *Line = nullptr;
    TPauseRecorder Pauses;

    explicit Rig(const emu::Table71xx &table) : Emulated(std::make_unique<emu::Model71xx>(&table)) {
        const std::string name = table.Name;
        if (name == "1960")
            Probe = std::make_unique<TFamily1960>();
        else if (name == "1975")
            Probe = std::make_unique<TFamily1975>();
        else if (name == "7106")
            Probe = std::make_unique<TFamily7106>();
        else if (!table.FollowsAxes)
            Probe = std::make_unique<TFamilySingle>();
        else
            Probe = std::make_unique<TFamily71xx>();
        auto channel = std::make_unique<TModelChannel>(*Emulated);
        Line = channel.get();
        Probe->AttachChannel(std::move(channel));
        Probe->SetSleeper(&TPauseRecorder::Record, &Pauses);
    }
    bool Set(const std::string &key, const std::vector<std::string> &args) { return Emulated->Set(key, args); }
    void Field(double x, double y, double z) {
        ASSERT_TRUE(Set("field", {std::to_string(x), std::to_string(y), std::to_string(z)}));
    }
};

// Half a unit in the last place of a 5-character frame value, in host units.
double Resolution(double hostValue, double factor) {
    const double frame = std::fabs(hostValue / factor);
    double ulp = 0.001;
    for (double limit = 10; frame >= limit && ulp < 1; limit *= 10) ulp *= 10;
    return 0.5 * ulp * factor + 1e-6 * std::fabs(hostValue);
}

double FieldFor(const emu::Table71xx &table, int group, double hostValue) {
    if (group == 1) return hostValue;
    return std::sqrt(hostValue / (group == 2 ? table.Squared : table.PowerPerSquare));
}

}  // namespace

TEST(Family71xxEmulated, SurveyClassifiesEveryModel) {
    for (const Expected &e : Classified) {
        const emu::Table71xx *table = emu::Model71xx::FindTable(e.Name);
        ASSERT_NE(table, nullptr) << e.Name;
        Rig rig(*table);
        EXPECT_EQ(rig.Probe->Initialize(), 0) << e.Name;
        EXPECT_EQ(rig.Probe->Model.Get(), e.Model) << e.Name;
        EXPECT_EQ(rig.Probe->ModelVariant, e.Variant) << e.Name;
        EXPECT_EQ(rig.Probe->DetectedFamily, e.Family) << e.Name;
        EXPECT_EQ(rig.Probe->SingleAxis, e.SingleAxis) << e.Name;
        EXPECT_EQ(rig.Line->Sent.size(), 23u) << e.Name;
        // The survey leaves the probe at units 1, range 1, all axes enabled.
        EXPECT_EQ(rig.Emulated->Group(), 1) << e.Name;
        EXPECT_EQ(rig.Emulated->FrameRange(), 1) << e.Name;
    }
}

TEST(Family71xxEmulated, EveryModelHasAClassificationAndTheLibrarysLimits) {
    for (const emu::Table71xx &table : emu::Model71xx::Tables()) {
        TFamily71xx probe;
        bool found = false;
        for (const Expected &e : Classified)
            if (std::string(e.Name) == table.Name) {
                probe.ModelVariant = e.Variant;
                found = true;
            }
        if (std::string(table.Name) == "7106") {
            probe.ModelVariant = TFamily71xx::Variant7106;
            found = true;
        }
        ASSERT_TRUE(found) << table.Name;
        probe.SetupModel();
        for (int g = 1; g <= 3; ++g) {
            const emu::Group71xx &group = table.Groups[g - 1];
            if (group.Ranges == 0) continue;
            EXPECT_EQ(group.Ranges, probe.MaxRange[g]) << table.Name << " group " << g;
            for (int r = 1; r <= group.Ranges; ++r) {
                EXPECT_FLOAT_EQ(static_cast<float>(group.Upper[r - 1]), probe.UpperLimit[g][r])
                    << table.Name << " group " << g << " range " << r;
                EXPECT_FLOAT_EQ(static_cast<float>(group.Factor[r - 1]), probe.RangeFactor[r][g])
                    << table.Name << " group " << g << " range " << r;
            }
        }
    }
}

// Half of each range's top, range by range up and then down again: each
// reading settles on the range that holds it and reports it to the
// frame's resolution, in every units group the model offers.
TEST(Family71xxEmulated, AutomaticRangingSettlesOnTheRangeThatHoldsTheField) {
    for (const emu::Table71xx &table : emu::Model71xx::Tables()) {
        Rig rig(table);
        ASSERT_EQ(rig.Probe->Initialize(), 0) << table.Name;
        for (int units = 1; units <= 3; ++units) {
            const int g = table.UnitsGroup[units - 1];
            if (g == 0 || table.Groups[g - 1].Ranges == 0) continue;
            const emu::Group71xx &group = table.Groups[g - 1];
            ASSERT_EQ(rig.Probe->SetUnits(units), 0);
            std::vector<int> order;
            for (int r = 1; r <= group.Ranges; ++r) order.push_back(r);
            for (int r = group.Ranges - 1; r >= 1; --r) order.push_back(r);
            for (int r : order) {
                const std::string where =
                    std::string(table.Name) + " units " + std::to_string(units) + " range " + std::to_string(r);
                const double host = 0.5 * group.Upper[r - 1];
                const double f = FieldFor(table, g, host);
                if (table.FollowsAxes)
                    rig.Field(f, f, f);
                else
                    rig.Field(f, 0, 0);
                const StatusCode s = rig.Probe->ReadField();
                EXPECT_EQ(s, 0) << where;
                EXPECT_EQ(rig.Probe->UnitGroup, g) << where;
                const double tolerance = Resolution(host, group.Factor[r - 1]);
                if (table.FollowsAxes) {
                    int x, y, z;
                    rig.Probe->Gain(&x, &y, &z);
                    EXPECT_EQ(x, r) << where;
                    EXPECT_EQ(z, r) << where;
                    EXPECT_NEAR(rig.Probe->FieldX.load(), host, tolerance) << where;
                    EXPECT_NEAR(rig.Probe->FieldZ.load(), host, tolerance) << where;
                } else {
                    EXPECT_EQ(rig.Probe->CurrentRange[0].load(), r) << where;
                    EXPECT_NEAR(rig.Probe->FieldCombined.load(), host, tolerance) << where;
                }
            }
        }
    }
}

TEST(Family71xxEmulated, FieldAboveTheTopRangeIsOverRange) {
    for (const emu::Table71xx &table : emu::Model71xx::Tables()) {
        Rig rig(table);
        ASSERT_EQ(rig.Probe->Initialize(), 0) << table.Name;
        const emu::Group71xx &group = table.Groups[0];
        const double f = 2 * group.Upper[group.Ranges - 1];
        rig.Field(f, f, f);
        const StatusCode s = rig.Probe->ReadField();
        EXPECT_EQ(rig.Probe->OverRange.load(), 1) << table.Name;
        EXPECT_EQ(s, 26) << table.Name;
    }
}
