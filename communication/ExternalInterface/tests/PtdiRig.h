// The rig of the property-tree link tests: the peer rig (roots in a
// temporary folder, the "Logger" queue held by the test so no log drain
// program is started and the log lines can be read back) with the folders
// of both sides and the serving peer program kvptdipeer on the test tree.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "communication/ExternalInterface/KVX_PM_PTDI.h"
#include "communication/ExternalInterface/ShellCommands.h"
#include "communication/ExternalInterface/tests/PeerRig.h"
#include "communication/ExternalInterface/tests/PtdiTestTree.h"

namespace ptditest {

class LinkRig : public PeerRig {
protected:
    void SetUp() override {
        PeerRig::SetUp();
        std::filesystem::create_directories(file("local"));
        std::filesystem::create_directories(file("served"));
        HoldLogger();
        KVX_PM_PTDI::Register();
        RegisterFunctions();
        RegisterShellCommands();
    }

    // Starts the serving peer on the connection with the test tree; true
    // once its link is open.
    bool StartPeer(const std::string& connection, const std::string& servedFile = std::string()) {
        std::unique_ptr<PropTree> tree(BuildTree(servedFile));
        if (!SavePropTreeFile(*tree, file("served.pt1").c_str())) return false;
        // Values joined to their letters: the option scanner takes a word
        // beginning with '/' for an option.
        const std::string ready = file("peer.ready");
        return SpawnPeer({BinDir() + "/kvptdipeer", "-c" + connection, "-t" + file("served.pt1"),
                          "-d" + file("served"), "-w" + ready},
                         ready);
    }
};

}  // namespace ptditest
