// The main frame as LM's driver sees it (LmDriver.h): commands through the
// frame's command table or the run-control panel's buttons, documents
// through the document layer, conditions read from the slot table, pictures
// of the frame, the result views' HTML reports printed through the print
// seam with their two dialogs answered as a user answers them, the text a
// control of the view shown holds, and the result lines read from the
// quantitation and melting-curve views' set tables.
#pragma once

#include "gui/shell/LmDriver.h"

class CMainFrame;

class LmDrivenFrame : public DrivenFrame {
public:
    explicit LmDrivenFrame(CMainFrame& frame) : frame_(frame) {}

    DriveCommandResult runCommand(int id) override;
    bool type(int id, const std::string& text, std::string& why) override;
    bool openDocument(const std::string& path, std::string& why) override;
    bool holds(const DriveCondition& condition) override;
    bool enabled(int id) override;
    void pump() override;
    bool showTab(const std::string& title, std::string& why) override;
    bool selectAllWells(int id, std::string& why) override;
    bool encircle(int id, std::string& why) override;
    bool grab(const std::string& view, const std::string& png, std::string& why) override;
    bool report(const std::string& view, const std::string& pdf, const std::string& page, std::string& why) override;
    bool controlText(int id, std::string& text, std::string& why) override;
    bool results(std::vector<std::string>& lines, std::string& why) override;
    std::string panelStatus() override;
    void closeFrame() override;
    bool closed() override;

    // The view kind (ViewKind) of a driver's view name; 0 for none.
    static int viewKind(const std::string& name);
    // The driver closed the frame (or tried to).
    bool closeAsked() const { return closeAsked_; }

private:
    CMainFrame& frame_;
    bool closeAsked_ = false;
};

// Plays the driver file named by KV_LM_DRIVE on `frame` once the event loop
// runs; without the variable nothing happens. The result code is put into
// `code` (0, or 1 when the file or a step failed) and the event loop is left
// when the frame is closed.
void installLmDriver(CMainFrame& frame, int& code);
