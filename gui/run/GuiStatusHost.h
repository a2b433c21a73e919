// The status monitor's host in LM: the run-control panel, the master view
// and the main frame as message targets, and the current instrument. Every
// call that touches a widget is carried over to the GUI thread: the panel's
// calls are queued without waiting (PanelStatusLink), the notification box
// and the settings-import dialog are made, shown, updated and closed there
// while the calling thread waits, as long as the application runs: once it
// has ended (its aboutToQuit) they are not touched any more. Made on the
// GUI thread.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <string>

#include "gui/run/DlgSwitch.h"
#include "gui/run/StatusMonitor.h"

class NotifyBox;
class QObject;
class QWidget;

// The current instrument and the windows, as LM's shell knows them.
struct StatusHostLinks {
    std::function<bool()> windowsReady;          // panel, master view, main frame there; start-up finished
    std::function<std::string()> ripPath;        // the slot's run directory
    std::function<std::string()> unitOptionFile;
    std::function<std::string()> unitName;
    std::function<std::string()> appFolder;
    std::function<std::string()> unitFolder;
    std::function<bool(OptionMap&)> loadUnitOptions;
    std::function<QObject*()> masterView;        // message targets (kvui::postMessage)
    std::function<QWidget*()> mainFrame;
    // Runs on the GUI thread: the instrument-settings import dialog, modal.
    std::function<void(const std::string& unitFolder)> importSettings;
    std::function<void()> clearFirstStart;       // writes the first-start marker
};

class GuiStatusHost : public StatusHost {
public:
    GuiStatusHost(CDlgSwitch* panel, StatusHostLinks links);
    ~GuiStatusHost() override;

    bool windowsReady() override;
    StatusPanel* panel() override;
    std::string ripPath() override;
    std::string serverName() override;
    std::string unitOptionFile() override;
    std::string unitName() override;
    std::string appFolder() override;
    bool loadUnitOptions(OptionMap& options) override;
    std::string unitFolder() override;
    bool postToMasterView(int message, uintptr_t wParam, intptr_t lParam) override;
    bool postToMainFrame(int message, uintptr_t wParam, intptr_t lParam) override;
    void showNotifyBox(const std::string& caption, const std::string& text) override;
    void setNotifyText(const std::string& text) override;
    void closeNotifyBox() override;
    void importInstrumentSettings(const std::string& unitFolder) override;
    void clearFirstStart() override;

    NotifyBox* notifyBox() const { return box_.get(); }

private:
    QPointer<CDlgSwitch> panel_;
    PanelStatusLink link_;
    StatusHostLinks links_;
    std::unique_ptr<NotifyBox> box_;
};
