#include "gui/shell/EmptyViewPage.h"

#include "gui/app/SlotTable.h"
#include "gui/app/ViewSwitch.h"
#include "gui/kit/ThemedDialog.h"

#include <QPointer>

namespace {

template <class Api>
class EmptyViewPage : public Api {
public:
    // The QPointer becomes null once the dialog is deleted, so an earlier DestroyWindow makes this
    // second delete act on nullptr.
    ~EmptyViewPage() override { DestroyWindow(); }
    bool Create(void* parent, int dialogId) override {
        page_ = new ThemedDialog(dialogId, static_cast<QWidget*>(parent), ThemedDialog::kBackground);
        page_->InitDialog();
        // The page stays hidden until ShowView(true), so creating a view never flashes an empty
        // dialog.
        page_->hide();
        return true;
    }
    bool SetWindowPos(const kvui::ScreenRect& r) override {
        // Before Create, or after the dialog is gone, placement fails rather than touching a null
        // page.
        if (!page_) return false;
        page_->setGeometry(r.x, r.y, r.width, r.height);
        return true;
    }
    void ShowView(bool show) override {
        if (page_) page_->setVisible(show);
    }
    void RedrawNow() override {
        if (page_) page_->repaint();
    }
    void DestroyWindow() override { delete page_.data(); }

private:
    QPointer<ThemedDialog> page_;
};

class EmptyResultView : public EmptyViewPage<ResultView> {
public:
    void SetRun(CoreInterface) override {}
    void LoadRun() override {}
    void Recalculate() override {}
    // Always false, so callers that ask before using results skip these views.
    bool HasResults() override { return false; }
    void GetWellSetInfo(PostRunWellSetInfo&) override {}
    void SetWellSetInfo(const PostRunWellSetInfo&) override {}
};

}  // namespace

void registerEmptyViewPages() {
    setEmptyViewFactory([](int32_t kind) -> ShellView* {
        switch (kind) {
        case ViewPlate: return new EmptyViewPage<PlateView>;
        case ViewProtocol: return new EmptyViewPage<ProtocolView>;
        case ViewStatus: return new EmptyViewPage<StatusView>;
        case ViewMaster: return new EmptyViewPage<MasterView>;
        case ViewQuant:
        case ViewMelt:
        case ViewAnalysis: return new EmptyResultView;
        // Kinds not listed get nullptr, which leaves them to the factory's caller.
        default: return nullptr;
        }
    });
}
