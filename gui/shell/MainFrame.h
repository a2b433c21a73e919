// LM's main window: a fixed-size frame with the run-control panel on the
// left, the slot's views to its right, a status bar and the title of the
// view and document shown. Its creation (OnCreate) is the program's start-up:
// splash, working folders, screen check, placement, the first views and the
// document named on the command line; its close is the close sequence.
#pragma once

#include "gui/app/FrameHooks.h"
#include "gui/app/ViewSwitch.h"
#include "ui/qt/Window.h"

#include <QFrame>

#include <functional>
#include <string>

class QLabel;
class QStatusBar;
class QWidget;

// The empty client-area window below the views.
class CChildView : public QFrame {
public:
    explicit CChildView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The splash shown while the frame is created (dialog 169).
class CSplash : public QWidget {
public:
    CSplash();
    // The picture: the bitmap with "Version 3.1" and the two notice lines.
    static QImage picture();

protected:
    void paintEvent(QPaintEvent* event) override;
};

class CMainFrame : public kvui::MainWindow, public ShellHost, public FrameHooks {
public:
    CMainFrame();
    ~CMainFrame() override;

    // The start-up: 0, or -1 when the program must end (a failed creation
    // or a screen below 1024 x 768). `document`: the command line's file.
    int OnCreate(const std::string& document = std::string());

    // ShellHost.
    void* viewParent() override;
    kvui::ScreenRect clientRect() override;
    void SetViewMenu(int menuKind) override;
    void UpdateTitle() override;
    void beginWaitCursor() override;
    void endWaitCursor() override;

    // FrameHooks (and UpdateTitle).
    kvui::MainWindow* frameWindow() override { return this; }
    bool frameStarted() override { return startupFinished; }

    // The Help menu's About box (dialog 100), modal.
    void OnAppAbout();

    // The analysis view that gets the analysis menus' commands, and its kind.
    ResultView* analysisTarget() const { return m_analysisTarget; }
    int viewMenuKind() const { return m_viewMenuKind; }
    bool shuttleProcedure = true;
    // Set as the last step of OnCreate; the status thread waits for it.
    volatile bool startupFinished = false;

    QWidget* panel() const { return m_panel; }
    CChildView* childView() const { return m_wndView; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void createPanel();
    void placePanel();

    ResultView* m_analysisTarget = nullptr;
    int m_viewMenuKind = 0;
    QStatusBar* m_wndStatusBar = nullptr;
    CChildView* m_wndView = nullptr;
    QWidget* m_panel = nullptr;
    bool m_panelShown = false;
    QSize m_lastClientSize;
    QRect m_panelRect;
};

// The process's main frame (nullptr when there is none).
CMainFrame* mainFrame();

// The About box's version text: "3.1.32", a line break, "Built on " date
// " at " time; "\n(Debug features enabled)" when the debug menu is on.
std::string aboutVersionText(const char* buildDate, const char* buildTime, bool debugEnabled);
