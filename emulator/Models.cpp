// Every model the emulator offers, one row each: label, name, summary, factory.
#include "EchoModel.h"
#include "EmuModel.h"
#include "Model2400.h"
#include "Model5800.h"
#include "Model71xx.h"
#include "Model8310.h"
#include "ModelLaser.h"

namespace emu {

const std::vector<ModelEntry> &Models() {
    static const std::vector<ModelEntry> models = {
        {"ComPort 9600,o,7,1", "echo", "a bare line that sends each line back", Make<EchoModel>()},
        {"QV-71xx", "7124HSE", "QV-7124 HSE: electric field in V/m, units 1 and 2",
         Make<Model71xx>(Model71xx::FindTable("7124HSE"))},
        {"QV-1960", "1960", "QV-1960: single axis, five ranges to 40 kV/m, 24-character frames",
         Make<Model71xx>(Model71xx::FindTable("1960"))},
        {"QV-1975", "1975", "QV-1975: single axis in mA, five ranges, 24-character frames",
         Make<Model71xx>(Model71xx::FindTable("1975"))},
        {"QV-71xx", "7112", "QV-7112: electric field; units 2 power density, 3 squared field",
         Make<Model71xx>(Model71xx::FindTable("7112"))},
        {"QV-71xx", "7124CH", "QV-7124 CH: magnetic field in A/m, (A/m)2, mW/cm2",
         Make<Model71xx>(Model71xx::FindTable("7124CH"))},
        {"QV-71xx", "7124GRE", "QV-7124 GRE: electric field in V/m, (V/m)2, mW/cm2",
         Make<Model71xx>(Model71xx::FindTable("7124GRE"))},
        {"QV-71xx", "7124HCH", "QV-7124 HCH: sensitive magnetic field in A/m, (A/m)2, mW/cm2",
         Make<Model71xx>(Model71xx::FindTable("7124HCH"))},
        {"QV-71xx", "7124LFH", "QV-7124 LFH: magnetic field in A/m, (A/m)2, mW/cm2",
         Make<Model71xx>(Model71xx::FindTable("7124LFH"))},
        {"QV-71xx", "7124MSE", "QV-7124 MSE: electric field in V/m, k(V/m)2, mW/cm2",
         Make<Model71xx>(Model71xx::FindTable("7124MSE"))},
        {"QV-71xx", "7124STE", "QV-7124 STE: strong electric field in V/m, k(V/m)2 in three ranges, mW/cm2",
         Make<Model71xx>(Model71xx::FindTable("7124STE"))},
        {"QV-71xx", "7143", "QV-7143: electric field in V/m, (V/m)2, mW/cm2, slow range settling",
         Make<Model71xx>(Model71xx::FindTable("7143"))},
        {"QV-71xx MS", "7140", "QV-7140/7145: one isotropic reading; units 2 power density, 3 squared field",
         Make<Model71xx>(Model71xx::FindTable("7140"))},
        {"QV-71xx MS", "7146", "QV-7146: one isotropic reading, three ranges; units 2 power density",
         Make<Model71xx>(Model71xx::FindTable("7146"))},
        {"QV-71xx MS", "7147", "QV-7147: one isotropic magnetic reading in A/m",
         Make<Model71xx>(Model71xx::FindTable("7147"))},
        {"QV-7106", "7106", "QV-7106: three axes, data frames on Q2 only",
         Make<Model71xx>(Model71xx::FindTable("7106"))},
        {"QV-5800 ZEL-CAL", "5800CAL", "QV-5800 with its coefficient table: S frames of raw counts, M",
         Make<Model5800>(Model5800::Kind::Calibrated)},
        {"QV-5800C", "5800C", "QV-5800C: one calibrated combined value in percent (D1)",
         Make<Model5800>(Model5800::Kind::Combined)},
        {"QV-5800D", "5800D", "QV-5800D: one calibrated combined value with its units tag (D1)",
         Make<Model5800>(Model5800::Kind::Direct)},
        {"QV-8310", "8310", "QV-8310: calibrated three-axis readings (D3)", Make<Model8310>(Model8310::Kind::Direct)},
        {"QV-8310 ZEL-CAL", "8310CAL", "QV-8310 with its coefficient table: S frames of raw counts, M",
         Make<Model8310>(Model8310::Kind::Calibrated)},
        {"QV-8310 MS", "8310MS", "QV-8310 MS: S frames at 9600 baud, fixed range",
         Make<Model8310>(Model8310::Kind::Fixed)},
        {"QV-8310 HS", "8310HS", "QV-8310 HS: S frames, switched to 19200 baud by F2 and back by F1",
         Make<Model8310>(Model8310::Kind::Fast)},
        {"Laser", "laser", "laser-powered probe at 115200 baud: calibrated readings (D3), status s, end o",
         Make<ModelLaser>(Model8310::Kind::Direct)},
        {"Laser ZEL-CAL", "laserCAL", "laser-powered probe with its coefficient table: S frames, M, status s",
         Make<ModelLaser>(Model8310::Kind::Calibrated)},
        {"Laser HS", "laserHS", "laser-powered probe: S frames, fixed range, status s, end o",
         Make<ModelLaser>(Model8310::Kind::Fast)},
        {"QL2400", "QL2400", "QL2400 at 2800 baud: ':' commands, combined or single-axis readings", Make<Model2400>()},
    };
    return models;
}

}  // namespace emu
