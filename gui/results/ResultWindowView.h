// What the three result views (quantitation, melting curve, analysis) share
// as the shell's views: the view object holds its window, a dialog made
// under the main frame; the view places, shows, redraws and destroys it and
// passes the result-view operations on to it while it exists. Each view
// makes its own window (MakeWindow, with what connects it to the slot) and
// passes on what its window alone takes.
//
// The window's class must be complete where a view's members are used (the
// view's own unit, and whoever calls window()).
#pragma once

#include "gui/app/Views.h"

#include <QPointer>
#include <QWidget>

#include <functional>

template <class Window>
class ResultWindowView : public ResultView {
public:
    ~ResultWindowView() override { DestroyWindow(); }

    Window* window() const { return m_window.data(); }

    bool SetWindowPos(const kvui::ScreenRect& r) override {
        if (!m_window) return false;
        m_window->move(r.x, r.y);
        return true;
    }
    void ShowView(bool show) override {
        if (m_window) m_window->setVisible(show);
    }
    void RedrawNow() override {
        if (m_window) m_window->repaint();
    }
    void DestroyWindow() override {
        delete m_window.data();
        m_window = nullptr;
    }

    void LoadRun() override {
        if (m_window) m_window->LoadRun();
    }
    bool HasResults() override { return m_window && m_window->HasResults(); }
    void GetWellSetInfo(PostRunWellSetInfo& out) override {
        if (m_window) m_window->GetWellSetInfo(out);
    }
    void SetWellSetInfo(const PostRunWellSetInfo& info) override {
        if (m_window) m_window->SetWellSetInfo(info);
    }
    void CopyDataGraph() override {
        if (m_window) m_window->CopyDataGraph();
    }
    void CopyCalculations() override {
        if (m_window) m_window->CopyCalculations();
    }
    void CopyPlate() override {
        if (m_window) m_window->CopyPlate();
    }
    void OnManageWellGroups() override {
        if (m_window) m_window->OnManageWellGroups();
    }

protected:
    // A new window under `parent` (the one before destroyed), connected by
    // `connect` before it is initialised, then hidden: whether it was
    // initialised.
    bool MakeWindow(void* parent, const std::function<void(Window& window)>& connect) {
        DestroyWindow();
        m_window = new Window(static_cast<QWidget*>(parent));
        connect(*m_window);
        const bool made = m_window->InitDialog();
        m_window->hide();
        return made;
    }

    QPointer<Window> m_window;
};
