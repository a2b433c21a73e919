#include "gui/run/GuiStatusHost.h"

#include "core/OptionMap.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/NotifyBox.h"
#include "platform/ProcessNames.h"
#include "ui/qt/Window.h"

namespace {

template <class T>
T ask(const std::function<T()>& f, T fallback = T()) {
    return f ? f() : fallback;
}

}  // namespace

GuiStatusHost::GuiStatusHost(CDlgSwitch* panel, StatusHostLinks links)
    : panel_(panel), link_(panel), links_(std::move(links)), box_(std::make_unique<NotifyBox>()) {}

GuiStatusHost::~GuiStatusHost() {
    if (box_ && box_->IsShown()) box_->Hide();
}

bool GuiStatusHost::windowsReady() { return panel_ && ask(links_.windowsReady); }
StatusPanel* GuiStatusHost::panel() { return panel_ ? &link_ : nullptr; }
std::string GuiStatusHost::ripPath() { return ask(links_.ripPath); }
std::string GuiStatusHost::serverName() { return kvproc::kBenchrun; }
std::string GuiStatusHost::unitOptionFile() { return ask(links_.unitOptionFile); }
std::string GuiStatusHost::unitName() { return ask(links_.unitName); }
std::string GuiStatusHost::appFolder() { return ask(links_.appFolder); }
std::string GuiStatusHost::unitFolder() { return ask(links_.unitFolder); }

bool GuiStatusHost::loadUnitOptions(OptionMap& options) {
    return links_.loadUnitOptions && links_.loadUnitOptions(options);
}

bool GuiStatusHost::postToMasterView(int message, uintptr_t wParam, intptr_t lParam) {
    QObject* target = links_.masterView ? links_.masterView() : nullptr;
    return target && kvui::postMessage(target, message, wParam, lParam);
}

bool GuiStatusHost::postToMainFrame(int message, uintptr_t wParam, intptr_t lParam) {
    QObject* target = links_.mainFrame ? links_.mainFrame() : nullptr;
    return target && kvui::postMessage(target, message, wParam, lParam);
}

void GuiStatusHost::showNotifyBox(const std::string& caption, const std::string& text) {
    RunOnGuiThread([this, caption, text] {
        box_->SetTitle(caption);
        box_->SetMessage(text);
        box_->SetOwner(links_.mainFrame ? links_.mainFrame() : nullptr);
        box_->Show();
    });
}

void GuiStatusHost::setNotifyText(const std::string& text) {
    RunOnGuiThread([this, text] {
        box_->SetMessage(text);
        box_->Refresh();
    });
}

void GuiStatusHost::closeNotifyBox() {
    RunOnGuiThread([this] {
        if (box_->IsShown()) box_->Hide();
    });
}

void GuiStatusHost::importInstrumentSettings(const std::string& unitFolder) {
    if (!links_.importSettings) return;
    RunOnGuiThread([this, unitFolder] { links_.importSettings(unitFolder); });
}

void GuiStatusHost::clearFirstStart() {
    if (links_.clearFirstStart) links_.clearFirstStart();
}
