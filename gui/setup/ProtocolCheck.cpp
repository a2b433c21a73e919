// The slot's instrument model and the check that tells the user why a
// protocol will not run (apart from ProtocolProfile.cpp: the step classes
// have a member named "forever", which Qt's headers define as a keyword).
#include "gui/setup/ProtocolProfile.h"

#include "core/OptionMap.h"
#include "gui/documents/DocumentLayer.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/app/SlotTable.h"

std::string SlotMachineType()
{
    OptionMap info;
    std::string model;
    // A slot without a run has no model yet.
    if (!curSlot().run.hasRun())
        return model;
    curSlot().run.getMachInfo(info);
    info.getString("MachType", model);
    return model;
}

bool CheckProtocolForInstrument(const CProtocol* protocol, const char* model)
{
    if (!protocol && curSlot().run.hasRun())
        protocol = curSlot().run.getProtocol();
    if (!protocol)
        return true;
    const std::string message = ProtocolRefusalMessage(protocol->validate(GetProtocolLimits(model)));
    if (message.empty())
        return true;
    MessageBoxf("%s", message.c_str());
    return false;
}

void InstallProtocolCheck()
{
    documentHooks().checkProtocolForInstrument = [](CoreInterface& run) {
        CheckProtocolForInstrument(run.getProtocol());
    };
}
