/*
 * Runs a chain of pages in one modal dialog. The sheet keeps the pages in pages_ and in a stacked
 * widget in the same order, with active_ indexing the shown page or -1 for none. Every page change
 * goes through SetActivePage, which runs the page's one-time InitDialog and then its OnSetActive
 * veto. The four buttons call the Press methods, which ask the shown page what to do; buttons_
 * decides both what they show and whether a press is obeyed. Start, or DoModal through it, must
 * run before the sheet shows a page; until then RemovePage does not bring one up.
 */
#include "gui/kit/WizardSheet.h"

#include "gui/kit/ThemedDialog.h"
#include "ui/Seams.h"
#include "ui/qt/ControlId.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

// ------------------------------------------------------------------ the page

WizardPage::WizardPage(int dialogId, QWidget* parent) : QWidget(parent) { kvui::setControlId(this, dialogId); }

WizardPage::~WizardPage() = default;

bool WizardPage::InitDialog() {
    // initialised_ is set before OnInitDialog runs, so it runs only once even if it answers false;
    // later calls answer true.
    if (initialised_) return true;
    initialised_ = true;
    return OnInitDialog();
}

bool WizardPage::OnInitDialog() {
    ThemedDialog::ThemeChildren(this);
    return true;
}

// The default answers move to the neighbouring page (see PressBack and PressNext).
int WizardPage::OnWizardBack() { return WizardSheet::kDefaultPage; }

int WizardPage::OnWizardNext() { return WizardSheet::kDefaultPage; }

QWidget* WizardPage::control(int id) const { return kvui::findControl(this, id); }

// ----------------------------------------------------------------- the sheet

WizardSheet::WizardSheet(const std::string& caption, QWidget* parent) : kvui::Dialog(parent) {
    setWindowTitle(QString::fromStdString(caption));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_, 1);
    line_ = new QLabel(this);
    line_->setFrameShape(QFrame::HLine);
    line_->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    back_ = kvui::withControlId(new QPushButton("< &Back", this), kIdBack);
    next_ = kvui::withControlId(new QPushButton("&Next >", this), kIdNext);
    finish_ = kvui::withControlId(new QPushButton("Finish", this), kIdFinish);
    cancel_ = kvui::withControlId(new QPushButton("Cancel", this), kIdCancel);
    for (QPushButton* b : {back_, next_, finish_, cancel_}) {
        // With auto-default off, Enter does not press the button that last had the focus.
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    // The row holds the stretch, Back, Next, Finish and Cancel, so the 8-pixel spacing goes in at
    // index 3, just before Finish.
    row->insertSpacing(3, 8);
    layout->addLayout(row);
    QObject::connect(back_, &QPushButton::clicked, this, [this] { PressBack(); });
    QObject::connect(next_, &QPushButton::clicked, this, [this] { PressNext(); });
    QObject::connect(finish_, &QPushButton::clicked, this, [this] { PressFinish(); });
    QObject::connect(cancel_, &QPushButton::clicked, this, [this] { PressCancel(); });
    // wParam carries the flags and lParam is unused; the message answers 0.
    kit().onMessage(kMsgSetWizardButtons, [this](uintptr_t w, intptr_t) {
        SetWizardButtons(static_cast<int>(w));
        return intptr_t(0);
    });
    // Answers 1 when the page was shown and 0 when it was refused or out of range.
    kit().onMessage(kMsgSetActivePage, [this](uintptr_t w, intptr_t) {
        return intptr_t(SetActivePage(static_cast<int>(w)) ? 1 : 0);
    });
    // With no flags, Back and Next start disabled, Next is shown and Finish is hidden.
    updateButtons();
}

WizardSheet::~WizardSheet() = default;

// The page is not shown here; the stack becomes its parent.
void WizardSheet::AddPage(WizardPage* page) {
    page->sheet_ = this;
    pages_.push_back(page);
    stack_->addWidget(page);
}

void WizardSheet::RemovePage(int index) {
    if (index < 0 || index >= GetPageCount()) return;
    WizardPage* page = pages_[static_cast<size_t>(index)];
    pages_.erase(pages_.begin() + index);
    stack_->removeWidget(page);
    // If the shown page was removed, page 0 is tried once the sheet has started, and active_ stays
    // -1 if it refuses. A removed page below the shown one shifts it down: the shown page at 3
    // becomes 2 when page 1 goes.
    delete page;
    if (active_ == index) {
        active_ = -1;
        if (started_ && !pages_.empty()) SetActivePage(0);
    } else if (active_ > index) {
        --active_;
    }
}

WizardPage* WizardSheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? pages_[static_cast<size_t>(index)] : nullptr;
}

int WizardSheet::GetPageIndex(const WizardPage* page) const {
    for (size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i] == page) return static_cast<int>(i);
    return -1;
}

WizardPage* WizardSheet::GetActivePage() const { return GetPage(active_); }

bool WizardSheet::SetActivePage(int index) {
    WizardPage* page = GetPage(index);
    if (!page) return false;
    // Initialisation happens even when OnSetActive then refuses; a refusal leaves active_ and the
    // stack unchanged. The buttons are left as the last SetWizardButtons set them.
    page->InitDialog();
    if (!page->OnSetActive()) return false;
    active_ = index;
    stack_->setCurrentWidget(page);
    return true;
}

void WizardSheet::SetWizardButtons(int flags) {
    buttons_ = flags;
    updateButtons();
}

void WizardSheet::updateButtons() {
    // Finish replaces Next when either finish flag is set, but it is enabled only by kFinish;
    // kBack | kDisabledFinish shows Back enabled and Finish disabled.
    const bool finish = (buttons_ & (kFinish | kDisabledFinish)) != 0;
    back_->setEnabled((buttons_ & kBack) != 0);
    next_->setEnabled((buttons_ & kNext) != 0);
    next_->setVisible(!finish);
    finish_->setVisible(finish);
    finish_->setEnabled((buttons_ & kFinish) != 0);
}

void WizardSheet::SetTitle(const std::string& title) { setWindowTitle(QString::fromStdString(title)); }

std::string WizardSheet::title() const { return windowTitle().toStdString(); }

void WizardSheet::go(int target) {
    if (target == kStayOnPage) return;
    // Targets out of range are ignored by SetActivePage, so Back on page 0, which asks for -1,
    // does nothing.
    SetActivePage(target);
}

void WizardSheet::PressBack() {
    WizardPage* page = GetActivePage();
    if (!page || !(buttons_ & kBack)) return;
    const int answer = page->OnWizardBack();
    go(answer == kDefaultPage ? active_ - 1 : answer);
}

void WizardSheet::PressNext() {
    WizardPage* page = GetActivePage();
    // Next is ignored while Finish is offered, even if kNext is also set.
    if (!page || !(buttons_ & kNext) || (buttons_ & (kFinish | kDisabledFinish))) return;
    const int answer = page->OnWizardNext();
    go(answer == kDefaultPage ? active_ + 1 : answer);
}

void WizardSheet::PressFinish() {
    WizardPage* page = GetActivePage();
    if (page && (buttons_ & kFinish) && page->OnWizardFinish()) done(kvui::DialogAccepted);
}

void WizardSheet::PressCancel() {
    WizardPage* page = GetActivePage();
    // With no shown page the sheet closes at once. QDialog::reject is called directly because this
    // class's reject comes back here.
    if (!page || page->OnQueryCancel()) QDialog::reject();
}

void WizardSheet::reject() { PressCancel(); }

void WizardSheet::Start(int startPage) {
    // started_ is set first so that a later RemovePage of the shown page brings up page 0.
    started_ = true;
    // Nothing happens if a page is already shown. Otherwise, after startPage is refused, the first
    // page from 0 that accepts is shown, and startPage may be asked again.
    if (active_ < 0 && !SetActivePage(startPage)) {
        for (int i = 0; i < GetPageCount() && active_ < 0; ++i) SetActivePage(i);
    }
}

int WizardSheet::DoModal() {
    Start(0);
    return kvui::execDialog(this);
}
