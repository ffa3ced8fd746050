// The 8310 family: conversion rule, reading retry, identification and the
// speed switch, battery, temperature, and the variants' refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "TFamily8310.h"
#include "TFamily8310D.h"
#include "TFamily8310_19k.h"
#include "TFamily8310_9600.h"
#include "scommand_fixture.h"

using namespace scommand;

namespace {

// Segment 1 curves are 1 + 2 n^0.5 and segment 2 curves 3 + 1 n^1; range
// and axis add to the offset so a wrong index shows.
double Curves(int t, int s, int r, int a) {
    if (t == 1) return (s == 1 ? 1.0 : 3.0) + 10.0 * r + 100.0 * a;
    if (t == 2) return s == 1 ? 2.0 : 1.0;
    return s == 1 ? 0.5 : 1.0;
}
double Expected(int n, int s, int r, int a) {
    return s == 1 ? 1.0 + 10 * r + 100 * a + 2.0 * std::sqrt(double(n)) : 3.0 + 10 * r + 100 * a + n;
}

template <class Probe>
void LoadCurves(Probe &p, const TableValue &value = Curves) {
    std::string text = CoefficientText(3, value);
    p.UseFileCoefficients(&text[0], static_cast<int>(text.size()));
}

}  // namespace

TEST(Family8310Rule, SegmentThresholdsRangesAndAxesPickTheCurve) {
    TFamily8310 probe;
    LoadCurves(probe);
    const struct {
        int Reading, Gain, Axis, Segment, Range;
    } cases[] = {
        {550, 0x00, 1, 1, 1},  {551, 0x00, 1, 2, 1}, {314, 0x01, 2, 1, 2}, {315, 0x01, 2, 2, 2}, {1299, 0x10, 3, 1, 3},
        {1300, 0x10, 3, 2, 3}, {525, 0xFF, 1, 1, 4}, {526, 0xFF, 3, 2, 4}, {1, 0x00, 2, 1, 1},   {4095, 0xFF, 2, 2, 4},
    };
    for (const auto &c : cases) {
        float v = -1.0f;
        EXPECT_EQ(probe.CalculateField(c.Reading, c.Gain, c.Axis, &v), 0);
        EXPECT_FLOAT_EQ(v, float(Expected(c.Reading, c.Segment, c.Range, c.Axis)))
            << c.Reading << " gain " << c.Gain << " axis " << c.Axis;
    }
}

TEST(Family8310Rule, CalculateFieldStatusesAndWhatItWrites) {
    TFamily8310 probe;
    LoadCurves(probe, [](int t, int, int, int) { return t == 1 ? -50.0 : 1.0; });
    probe.AxisFactorX = 3.0f;  // neither the factors nor the units apply here
    probe.SetUnits(3);
    const struct {
        int Reading, Gain, Axis;
        StatusCode Status;
        float Value;  // -99 means not written
    } cases[] = {
        {0, 0x00, 1, 0, 0.0f},
        {-5, 0x00, 1, 0, 0.0f},
        {10, 0x00, 1, 0, 0.0f},  // -40 clamps to 0
        {60, 0x00, 1, 0, 10.0f},
        {100, 0x05, 1, 12, -99.0f},
        {100, 0x00, 0, 11, -99.0f},
        {100, 0x00, 4, 11, -99.0f},
        {100, 0x00, -1, 11, -99.0f},
        {100, 0x02, 7, 12, -99.0f},
        {100, 0x00, 1 << 20, 11, -99.0f},
    };
    for (const auto &c : cases) {
        float v = -99.0f;
        EXPECT_EQ(probe.CalculateField(c.Reading, c.Gain, c.Axis, &v), c.Status) << c.Reading << ' ' << c.Axis;
        EXPECT_FLOAT_EQ(v, c.Value) << c.Reading << ' ' << c.Axis;
    }
    EXPECT_EQ(probe.FieldX.load(), 0.00001f);
}

TEST(Family8310Reading, OneRetryAfterAnyFailure) {
    const auto good = Frame12(4, 9, 16, 0x00, 0x00, 0x00);
    const struct {
        const char *Name;
        std::vector<std::string> Replies;  // "" is silence
        StatusCode Status;
        std::size_t Sends;
    } cases[] = {
        {"first good", {good}, 0, 1},
        {"silence then good", {"", good}, 0, 2},
        {"short then good", {good.substr(1), good}, 0, 2},
        {"bad gain then good", {Frame12(1, 1, 1, 0x02, 0, 0), good}, 0, 2},
        {"over range then good", {Frame12(0xFFF, 1, 1, 0, 0, 0), good}, 0, 2},
        {"battery then good", {Frame12(1, 1, 1, 0, 0, 0, 'F'), good}, 0, 2},
        {"silence twice", {"", ""}, 9, 2},
        {"silence then bad gain", {"", Frame12(1, 1, 1, 0, 0x77, 0)}, 12, 2},
        {"good then over range is one read", {good, Frame12(0xFFF, 1, 1, 0, 0, 0)}, 0, 1},
        {"battery twice", {Frame12(1, 1, 1, 0, 0, 0, 'F'), Frame12(1, 1, 1, 0, 0, 0, 'F')}, 29, 2},
    };
    for (const auto &c : cases) {
        OnLine<TFamily8310> probe;
        LoadCurves(*probe.P, [](int t, int, int, int) { return t == 1 ? 0.0 : 1.0; });
        for (const auto &r : c.Replies) r.empty() ? probe.Silence() : probe.Reply(r);
        EXPECT_EQ(probe.P->ReadField(), c.Status) << c.Name;
        EXPECT_EQ(probe.Sent(), std::vector<std::string>(c.Sends, "S\r")) << c.Name;
        EXPECT_EQ(probe.Pauses.Pauses, std::vector<uint32_t>(c.Sends - 1, 10)) << c.Name;
        if (c.Status == 0) {
            EXPECT_EQ(probe.P->FieldCombined.load(), float(std::sqrt(16 + 81 + 256))) << c.Name;
        }
    }
}

TEST(Family8310Reading, VariantsReadTheirOwnWay) {
    OnLine<TFamily8310D> d;
    d.Reply(":D000010000200003x");
    EXPECT_EQ(d.P->ReadField(), 0);
    EXPECT_EQ(d.Sent(), std::vector<std::string>{"D3\r"});
    for (auto sent : {[] {
                          OnLine<TFamily8310_9600> p;
                          p.Reply(Frame12(1, 1, 1, 0, 0, 0));
                          p.P->ReadField();
                          return p.Sent();
                      }(),
                      [] {
                          OnLine<TFamily8310_19k> p;
                          p.Reply(Frame12(1, 1, 1, 0, 0, 0));
                          p.P->ReadField();
                          return p.Sent();
                      }()})
        EXPECT_EQ(sent, std::vector<std::string>{"S\r"});
}

TEST(Family8310Initialize, SequencesAndTheirFirstFailure) {
    const std::string coefficients = CoefficientText(3, Curves, ":M");
    const std::string id = Identity33();
    using Sent = std::vector<std::string>;
    using Timeouts = std::vector<int>;
    struct Case {
        const char *Name;
        std::function<std::unique_ptr<OnLine<TFamily8310>>()> Make;
        std::vector<std::string> Replies;
        StatusCode Status;
        Sent Commands;
        Timeouts Waits;
    };
    const auto plain = [] { return std::make_unique<OnLine<TFamily8310>>(); };
    const Case cases[] = {
        {"all answer",
         plain,
         {id, coefficients, ":B64%", ":T 03B"},
         0,
         {"I\r", "M\r", "BP\r", "T\r"},
         {50, 1200, 250, 1200}},
        {"no identity", plain, {""}, 9, {"I\r"}, {50}},
        {"short coefficients", plain, {id, coefficients.substr(1)}, 5, {"I\r", "M\r"}, {50, 1200}},
        {"no battery", plain, {id, coefficients, ""}, 9, {"I\r", "M\r", "BP\r"}, {50, 1200, 250}},
        {"no temperature",
         plain,
         {id, coefficients, ":B64%", ""},
         9,
         {"I\r", "M\r", "BP\r", "T\r"},
         {50, 1200, 250, 1200}},
    };
    for (const auto &c : cases) {
        auto probe = c.Make();
        for (const auto &r : c.Replies) r.empty() ? probe->Silence() : probe->Reply(r);
        EXPECT_EQ(probe->P->Initialize(), c.Status) << c.Name;
        EXPECT_EQ(probe->Sent(), c.Commands) << c.Name;
        EXPECT_EQ(probe->Timeouts(), c.Waits) << c.Name;
    }
    OnLine<TFamily8310> probe;
    probe.Reply(id);
    probe.Reply(coefficients);
    probe.Reply(":B32%");
    probe.Reply(":T 03B");
    ASSERT_EQ(probe.P->Initialize(), 0);
    EXPECT_EQ(probe.P->Model.Get(), "QV-8310");
    EXPECT_EQ(probe.P->Battery.load(), 50);
    EXPECT_EQ(probe.P->Temperature.load(), 29);
    EXPECT_FLOAT_EQ(probe.P->Coefficient(1, 2, 4, 3), float(Curves(1, 2, 4, 3)));
    EXPECT_EQ(probe.P->LastReply.Get(), coefficients);
}

TEST(Family8310Initialize, VariantsWithoutRangeOrCoefficients) {
    OnLine<TFamily8310D> d;
    d.Reply(Identity33());
    EXPECT_EQ(d.P->Initialize(), 0);
    EXPECT_EQ(d.Sent(), std::vector<std::string>{"I\r"});
    EXPECT_EQ(d.Timeouts(), std::vector<int>{50});

    OnLine<TFamily8310_9600> ms;
    ms.Reply(Identity33());
    ms.Reply(CoefficientText(3, Curves, ":M"));
    ms.Reply(":B10%");
    ms.Reply(":T 020");
    EXPECT_EQ(ms.P->Initialize(), 0);
    EXPECT_EQ(ms.Sent(), (std::vector<std::string>{"I\r", "M\r", "BP\r", "T\r"}));
    EXPECT_EQ(ms.Timeouts(), (std::vector<int>{50, 1200, 250, 1200}));
}

TEST(Family8310Speed, HighSpeedSwitchesAfterCoefficientsOrRetriesAtTheHigherRate) {
    const std::string coefficients = CoefficientText(3, Curves, ":M");
    const std::string id = Identity33();
    const std::string fast = "[line 6]";
    const struct {
        const char *Name;
        std::vector<std::string> Replies;
        StatusCode Status;
        std::vector<std::string> Sequence;  // sends and line switches in order
        std::vector<int> Timeouts;
    } cases[] = {
        {"answers at 9600", {id, coefficients, ":F2"}, 0, {"I\r", "M\r", "F2\r", fast}, {250, 1200, 250}},
        {"F2 unanswered still switches", {id, coefficients, ""}, 0, {"I\r", "M\r", "F2\r", fast}, {250, 1200, 250}},
        {"coefficients fail at 9600", {id, ""}, 9, {"I\r", "M\r"}, {250, 1200}},
        {"answers only at 19200", {"", id, coefficients}, 0, {"I\r", fast, "I\r", "M\r"}, {250, 250, 1200}},
        {"silent at both", {"", ""}, 9, {"I\r", fast, "I\r"}, {250, 250}},
        {"identity at 19200, coefficients fail",
         {"", id, coefficients.substr(3)},
         5,
         {"I\r", fast, "I\r", "M\r"},
         {250, 250, 1200}},
    };
    for (const auto &c : cases) {
        OnLine<TFamily8310_19k> probe;
        for (const auto &r : c.Replies) r.empty() ? probe.Silence() : probe.Reply(r);
        EXPECT_EQ(probe.P->Initialize(), c.Status) << c.Name;
        EXPECT_EQ(probe.Witness, c.Sequence) << c.Name;
        EXPECT_EQ(probe.Timeouts(), c.Timeouts) << c.Name;
    }
}

TEST(Family8310Speed, HighSpeedSendsF1OnceWhenRemoved) {
    OnLine<TFamily8310_19k> probe;
    probe.Reply(":F1");
    probe.Remove();
    EXPECT_EQ(probe.Witness, std::vector<std::string>{"F1\r"});

    for (auto sent : {[] {
                          OnLine<TFamily8310> p;
                          p.Remove();
                          return p.Witness;
                      }(),
                      [] {
                          OnLine<TFamily8310D> p;
                          p.Remove();
                          return p.Witness;
                      }(),
                      [] {
                          OnLine<TFamily8310_9600> p;
                          p.Remove();
                          return p.Witness;
                      }()})
        EXPECT_TRUE(sent.empty());
}

TEST(Family8310Supply, BatteryAndTemperatureReplies) {
    const struct {
        const char *Reply;
        StatusCode Status;
        int Battery;
    } battery[] = {
        {":B7F%", 0, 100}, {":B64%", 0, 100}, {":B63%", 0, 99}, {":B32%", 0, 50}, {":B00%", 0, 0},
        {":Bzz%", 0, 0},   {":B3%", 5, -1},   {":P32%", 5, -1}, {"", 9, -1},
    };
    for (const auto &c : battery) {
        OnLine<TFamily8310> probe;
        probe.P->Battery = -1;
        *c.Reply ? probe.Reply(c.Reply) : probe.Silence();
        EXPECT_EQ(probe.P->ReadBattery(), c.Status) << c.Reply;
        EXPECT_EQ(probe.P->Battery.load(), c.Battery) << c.Reply;
        EXPECT_EQ(probe.Sent(), std::vector<std::string>{"BP\r"});
        EXPECT_EQ(probe.Timeouts(), std::vector<int>{250});
    }
    const struct {
        const char *Reply;
        StatusCode Status;
        int Temperature;
    } temperature[] = {
        {":T 03B", 0, 29}, {":TX03C", 0, 30}, {":T?001", 0, 0}, {":T?1FF", 0, 255},
        {":T03B", 5, -1},  {":X 03B", 5, -1}, {"", 9, -1},
    };
    for (const auto &c : temperature) {
        OnLine<TFamily8310> probe;
        probe.P->Temperature = -1;
        *c.Reply ? probe.Reply(c.Reply) : probe.Silence();
        EXPECT_EQ(probe.P->ReadTemperature(), c.Status) << c.Reply;
        EXPECT_EQ(probe.P->Temperature.load(), c.Temperature) << c.Reply;
        EXPECT_EQ(probe.Sent(), std::vector<std::string>{"T\r"});
        EXPECT_EQ(probe.Timeouts(), std::vector<int>{1200});
    }
    OnLine<TFamily8310D> d;
    d.Reply(":TC+023");
    EXPECT_EQ(d.P->ReadTemperature(), 0);
    EXPECT_EQ(d.P->Temperature.load(), 23);
    EXPECT_EQ(d.Sent(), std::vector<std::string>{"TC\r"});
    EXPECT_EQ(d.Timeouts(), std::vector<int>{1300});
}

TEST(Family8310Range, OnlyTheCalibrationClassChangesRange) {
    OnLine<TFamily8310> plain;
    plain.Reply(":G");
    EXPECT_EQ(plain.P->SetRange(2), 0);
    EXPECT_EQ(plain.Sent(), std::vector<std::string>{"G010101\r"});
    const auto refused = [](auto &probe) {
        EXPECT_EQ(probe.P->SetRange(2), 21);
        EXPECT_TRUE(probe.Sent().empty());
        // As the host calls it, the refusal leaves automatic ranging on.
        probe.P->StartOperationWithValue(OpSetRange, 2);
        ASSERT_EQ(probe.P->WaitForOperation(), 0);
        EXPECT_EQ(probe.P->ProbeStatus(), 21);
        int x, y, z, automatic = -1;
        EXPECT_EQ(probe.P->QueryRange(&x, &y, &z, &automatic), 0);
        EXPECT_EQ(automatic, 1);
    };
    OnLine<TFamily8310D> d;
    OnLine<TFamily8310_9600> ms;
    OnLine<TFamily8310_19k> hs;
    refused(d);
    refused(ms);
    refused(hs);
}

TEST(Family8310Range, CalibratedVariantPeaksOnFieldValuesOthersOnGains) {
    OnLine<TFamily8310D> d;
    d.Reply(":D000010000900003x");
    d.P->ReadField();
    int axis = 0;
    d.P->FindPeakedAxis(&axis);
    EXPECT_EQ(axis, 2);

    OnLine<TFamily8310> plain;
    LoadCurves(*plain.P);
    plain.Reply(Frame12(100, 900, 100, 0x10, 0x00, 0x00));
    plain.P->ReadField();
    plain.P->FindPeakedAxis(&axis);
    EXPECT_EQ(axis, 1);
}
