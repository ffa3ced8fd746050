// Every model the emulator offers, one row each: label, name, summary, factory.
#include "EchoModel.h"
#include "EmuModel.h"
#include "Probe71xxModel.h"

namespace emu {

const std::vector<ModelEntry> &Models() {
    static const std::vector<ModelEntry> models = {
        {"ComPort 9600,o,7,1", "echo", "a bare line that sends each line back", Make<EchoModel>()},
        {"QV-71xx", "7124HSE", "QV-7124 HSE, electric field in V/m, units 1 and 2",
         Make<Probe71xxModel>(&Probe71xxModel::Hse)},
    };
    return models;
}

}  // namespace emu
