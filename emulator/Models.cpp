// Every model the emulator offers, one row each: label, name, summary, factory.
#include "EchoModel.h"
#include "EmuModel.h"
#include "Model2400.h"
#include "Model5800.h"
#include "Model8310.h"
#include "ModelLaser.h"
#include "Probe71xxModel.h"

namespace emu {

const std::vector<ModelEntry> &Models() {
    static const std::vector<ModelEntry> models = {
        {"ComPort 9600,o,7,1", "echo", "a bare line that sends each line back", Make<EchoModel>()},
        {"QV-71xx", "7124HSE", "QV-7124 HSE, electric field in V/m, units 1 and 2",
         Make<Probe71xxModel>(&Probe71xxModel::Hse)},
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
