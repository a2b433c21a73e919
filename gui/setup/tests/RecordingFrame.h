// A protocol window that records which of its operations the panes call,
// and lets a test look at the panes at the moment of a call.
#pragma once

#include "gui/setup/CFrmProt.h"

#include <functional>
#include <string>
#include <vector>

class RecordingFrame : public CFrmProt {
public:
    std::vector<std::string> calls;
    // Runs at each call, after it is recorded.
    std::function<void(const std::string&)> onCall;

    void InsertTempStep() override { record("InsertTempStep"); }
    void InsertGradStep() override { record("InsertGradStep"); }
    void InsertMCStep() override { record("InsertMCStep"); }
    void InsertGotoStep() override { record("InsertGotoStep"); }
    void InsertPlateReadStep() override { record("InsertPlateReadStep"); }
    void ApplyTempStep() override { record("ApplyTempStep"); }
    void ApplyGradStep() override { record("ApplyGradStep"); }
    void ApplyMCStep() override { record("ApplyMCStep"); }
    void ApplyGotoStep() override { record("ApplyGotoStep"); }
    void OnStepSelected() override { record("OnStepSelected"); }
    void EditSelectedStep() override { record("EditSelectedStep"); }
    void DeleteStep() override { record("DeleteStep"); }
    void CancelStepEdit() override { record("CancelStepEdit"); }
    void EditModes() override { record("EditModes"); }
    void AcceptProtocol() override { record("AcceptProtocol"); }
    void CancelProtocol() override { record("CancelProtocol"); }

private:
    void record(const std::string& name)
    {
        calls.push_back(name);
        if (onCall)
            onCall(name);
    }
};
