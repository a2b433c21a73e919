// Our wizard sheet: a modal dialog holding a chain of pages, one shown at a
// time, with the buttons Back, Next, Finish and Cancel below them. It is run
// like every modal dialog through kvui::execDialog (DoModal).
//
// A page is a WizardPage: it builds its controls in its constructor; its
// OnInitDialog runs once before it is first shown (it themes the page's
// "!"-captions and answers true). The sheet calls on the page shown
//   OnSetActive     when it becomes the shown page (false: it is not shown;
//                   the sheet stays where it was);
//   OnWizardNext    Next pressed: a page index to go to, kDefaultPage for
//                   the following page, kStayOnPage to stay;
//   OnWizardBack    Back pressed: the same, kDefaultPage for the page before;
//   OnWizardFinish  Finish pressed: true closes the sheet (accepted);
//   OnQueryCancel   Cancel pressed or the sheet closed: true closes it
//                   (rejected).
// The pages choose the buttons with SetWizardButtons (kBack | kNext |
// kFinish, kDisabledFinish), usually in OnSetActive. Finish takes Next's
// place while it is offered.
//
// Other threads do not touch the sheet: they post kMsgSetWizardButtons
// (wParam the flags) or kMsgSetActivePage (wParam the page index) with
// kvui::postMessage, which the sheet serves on its own thread.
#pragma once

#include "ui/qt/Window.h"

#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class WizardSheet;

class WizardPage : public QWidget {
public:
    // `dialogId` becomes the page's control id.
    explicit WizardPage(int dialogId, QWidget* parent = nullptr);
    ~WizardPage() override;

    WizardSheet* sheet() const { return sheet_; }
    bool initialised() const { return initialised_; }
    // Runs OnInitDialog unless it has run.
    bool InitDialog();

    virtual bool OnInitDialog();
    virtual bool OnSetActive() { return true; }
    virtual bool OnQueryCancel() { return true; }
    virtual int OnWizardBack();
    virtual int OnWizardNext();
    virtual bool OnWizardFinish() { return true; }

    // The control of dialog id `id` on this page (nullptr when none).
    QWidget* control(int id) const;
    template <class T>
    T* control(int id) const {
        return dynamic_cast<T*>(control(id));
    }

private:
    friend class WizardSheet;
    WizardSheet* sheet_ = nullptr;
    bool initialised_ = false;
};

class WizardSheet : public kvui::Dialog {
public:
    // Button flags.
    static constexpr int kBack = 0x1;
    static constexpr int kNext = 0x2;
    static constexpr int kFinish = 0x4;
    static constexpr int kDisabledFinish = 0x8;
    // Page answers of OnWizardNext and OnWizardBack.
    static constexpr int kDefaultPage = -1;
    static constexpr int kStayOnPage = -2;
    // Button ids.
    static constexpr int kIdBack = 0x3023;
    static constexpr int kIdNext = 0x3024;
    static constexpr int kIdFinish = 0x3025;
    static constexpr int kIdCancel = 2;
    // Numbered messages served on the sheet's thread.
    static constexpr int kMsgSetWizardButtons = kvui::WM_USER + 0x170;
    static constexpr int kMsgSetActivePage = kvui::WM_USER + 0x171;

    explicit WizardSheet(const std::string& caption, QWidget* parent = nullptr);
    ~WizardSheet() override;

    // Adds a page at the end (the sheet takes it).
    void AddPage(WizardPage* page);
    // Removes and deletes the page at `index`; the shown page moves to the
    // first page when it was the one removed.
    void RemovePage(int index);
    int GetPageCount() const { return static_cast<int>(pages_.size()); }
    WizardPage* GetPage(int index) const;
    int GetPageIndex(const WizardPage* page) const;
    WizardPage* GetActivePage() const;
    int GetActiveIndex() const { return active_; }
    // Shows the page at `index` when its OnSetActive agrees: true when shown.
    bool SetActivePage(int index);
    void SetWizardButtons(int flags);
    int wizardButtons() const { return buttons_; }
    // The sheet has always been in wizard mode; kept for the callers' sake.
    void SetWizardMode() {}
    void SetTitle(const std::string& title);
    std::string title() const;

    // What the buttons do (also for tests): Back, Next, Finish, Cancel;
    // nothing while the button is not offered.
    void PressBack();
    void PressNext();
    void PressFinish();
    void PressCancel();

    // Shows the first page (the pages initialised) and runs the sheet
    // modally through kvui::execDialog.
    int DoModal();
    // Initialises the sheet without running it (for tests and modeless use):
    // the first page (or `startPage`) is made active.
    void Start(int startPage = 0);

    // Esc and the close box: as Cancel.
    void reject() override;

private:
    void go(int target);
    void updateButtons();

    std::vector<WizardPage*> pages_;
    QStackedWidget* stack_;
    QLabel* line_;
    QPushButton* back_;
    QPushButton* next_;
    QPushButton* finish_;
    QPushButton* cancel_;
    int active_ = -1;
    int buttons_ = 0;
    bool started_ = false;
};
