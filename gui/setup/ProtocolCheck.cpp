// The check that tells the user why a protocol will not run (apart from
// ProtocolProfile.cpp: the step classes have a member named "forever",
// which Qt's headers define as a keyword).
#include "gui/setup/ProtocolProfile.h"

#include "gui/kit/GuiUtilities.h"

bool CheckProtocolForInstrument(const CProtocol& protocol, const char* model)
{
    const std::string message = ProtocolRefusalMessage(protocol.validate(GetProtocolLimits(model)));
    if (message.empty())
        return true;
    MessageBoxf("%s", message.c_str());
    return false;
}
