#include "gui/shell/MainFrame.h"

#include "communication/utilities/Logger.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/Theme.h"
#include "gui/kit/ThemedDialog.h"
#include "gui/shell/AboutDlg.h"
#include "gui/shell/DebugMenu.h"
#include "gui/app/HandOvers.h"
#include "gui/shell/MainMenus.h"
#include "gui/run/RunWiring.h"
#include "gui/run/StatusMonitor.h"
#include "ui/qt/CommandTable.h"
#include "gui/shell/Startup.h"
#include "gui/app/WorkFolders.h"
#include "ui/Seams.h"
#include "ui/qt/ControlId.h"
#include "ui/qt/DialogUnits.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>

#include <sys/stat.h>

#include <clocale>
#include <cmath>
#include <cstdio>

namespace {

CMainFrame* g_mainFrame = nullptr;

// Pixels per dialog unit of the panel (as of every template): the dialog
// rectangle (0, 0, 100, 100) mapped, one hundredth of its right and bottom
// edges.
DialogUnits panelUnits() {
    const kvui::DialogUnits mapped;
    DialogUnits units;
    units.x = mapped.x(100) / 100.0;
    units.y = mapped.y(100) / 100.0;
    return units;
}

class WaitCursorCount {
public:
    static int& depth() {
        static int d = 0;
        return d;
    }
};

}  // namespace

// ----------------------------------------------------------------- CChildView

CChildView::CChildView(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);  // a client edge, no border
    setCursor(Qt::ArrowCursor);
}

void CChildView::paintEvent(QPaintEvent* event) {
    // The window colour, painted here: a background role set on this widget
    // would be taken over by the pages placed on it.
    QPainter p(this);
    p.fillRect(contentsRect(), palette().color(QPalette::Base));
    p.end();
    QFrame::paintEvent(event);
}

// -------------------------------------------------------------------- CSplash

CSplash::CSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::WindowStaysOnTopHint) {
    setWindowTitle("Lumetra Monitor");
    kvui::setControlId(this, 169);
    setFixedSize(picture().size());
}

QImage CSplash::picture() {
    QImage image(800, 600, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, 0, 600);
    gradient.setColorAt(0, QColor(18, 52, 110));
    gradient.setColorAt(1, QColor(4, 16, 46));
    p.fillRect(image.rect(), gradient);
    p.setPen(Qt::white);
    p.setBackgroundMode(Qt::TransparentMode);
    QFont big("Arial");
    big.setPixelSize(30);
    big.setWeight(QFont::Bold);
    p.setFont(big);
    p.drawText(QPoint(75, 190 + QFontMetrics(big).ascent()), "Version 3.1");
    QFont small("Arial");
    small.setPixelSize(14);
    small.setWeight(QFont::Medium);
    p.setFont(small);
    const int ascent = QFontMetrics(small).ascent();
    p.drawText(QPoint(560, 555 + ascent), "KV Research");
    p.drawText(QPoint(560, 570 + ascent), "All rights reserved.");
    return image;
}

void CSplash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, picture());
}

// ----------------------------------------------------------------- CMainFrame

CMainFrame* mainFrame() { return g_mainFrame; }

CMainFrame::CMainFrame() {
    g_mainFrame = this;
    installFrameHooks(this);
    // A frame that cannot be resized or maximised, 800 x 600 at first.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    resize(800, 600);
    setShellHost(this);
    addMainCommands(commands(), this);
    installMainCommandHooks();
    shellHandOvers().debugMenuEnabled = [] { return IsDebugMenuEnabled(); };
    DebugMenuHooks& debug = debugMenuHooks();
    if (!debug.statusRunning) {
        debug.statusRunning = [] { return statusMonitor() && statusMonitor()->threadRunning(); };
        debug.initStatus = [] { return initStatus(true); };
        debug.endStatus = [] { return endStatus(false); };
    }
    debug.redrawFrame = [this] {
        update();
        for (QWidget* child : findChildren<QWidget*>()) child->update();
        repaint();
    };
    SetViewMenu(0);
}

CMainFrame::~CMainFrame() {
    if (debugMenuHooks().redrawFrame) debugMenuHooks().redrawFrame = {};
    destroyLogViewers();
    if (shellHost() == this) setShellHost(nullptr);
    if (g_mainFrame == this) {
        g_mainFrame = nullptr;
        installFrameHooks(nullptr);
    }
}

void* CMainFrame::viewParent() { return m_wndView; }

kvui::ScreenRect CMainFrame::clientRect() {
    if (!m_wndView) return {};
    const QRect r = m_wndView->contentsRect();
    return {r.x(), r.y(), r.width(), r.height()};
}

void CMainFrame::SetViewMenu(int menuKind) {
    const bool keeps = menuKind == 1 || menuKind == 3 || menuKind == 4 || menuKind == 6;
    m_viewMenuKind = keeps ? menuKind : 0;
    setAnalysisTargetKind(m_viewMenuKind);
    m_analysisTarget = analysisTargetView();
    // A fresh menu bar; the previous one goes with setMenuBar.
    auto* bar = new QMenuBar(this);
    fillMenuBar(bar, commands(), menuPositionsFor(m_viewMenuKind, IsDebugMenuEnabled()));
    setMenuBar(bar);
    bar->show();  // a bar set on a frame already shown stays hidden otherwise
}

void CMainFrame::UpdateTitle() { setWindowTitle(QString::fromStdString(BuildTitle(theSlotTable()))); }

void CMainFrame::beginWaitCursor() {
    if (WaitCursorCount::depth()++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CMainFrame::endWaitCursor() {
    if (WaitCursorCount::depth() > 0 && --WaitCursorCount::depth() == 0) QApplication::restoreOverrideCursor();
}

void CMainFrame::createPanel() {
    SlotTable& table = theSlotTable();
    QWidget* panel = panelFactory() ? panelFactory()(m_wndView) : nullptr;
    if (!panel) {
        // Until the run-control panel is built: an empty page as wide.
        auto* page = new ThemedDialog(130, m_wndView, ThemedDialog::kBackground);
        page->InitDialog();
        panel = page;
    }
    m_panel = panel;
    panel->hide();
    dialogUnits() = panelUnits();
    if (panel->width() <= 0 || !panelFactory())
        panel->resize(static_cast<int>(std::lround(64 * dialogUnits().x)), panel->height());
    table.panelWidth = panel->width();
    table.panelCreated = true;
}

int CMainFrame::OnCreate(const std::string& document) {
    // Numbers in files and texts are read and written with a point, whatever
    // locale the application object took over from the environment.
    std::setlocale(LC_NUMERIC, "C");

    // The client area and the status bar with its four indicators.
    m_wndView = new CChildView(this);
    setCentralWidget(m_wndView);
    m_wndStatusBar = new QStatusBar(this);
    setStatusBar(m_wndStatusBar);
    m_wndStatusBar->setSizeGripEnabled(false);  // the frame has a fixed size
    m_wndStatusBar->addWidget(new QLabel("Ready", m_wndStatusBar), 1);  // the message pane
    for (const char* indicator : {"CAP", "NUM", "SCRL"}) {
        auto* pane = new QLabel(indicator, m_wndStatusBar);
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        m_wndStatusBar->addPermanentWidget(pane);
    }

    // The splash, above everything, owning the start-up's message boxes.
    auto* splash = new CSplash;
    splash->show();
    splash->repaint();
    QWidget* previousOwner = SetMessageBoxOwner(splash);
    const int64_t splashShown = kvui::monotonicMs();
    auto endSplash = [&] {
        SetMessageBoxOwner(previousOwner);
        delete splash;
    };

    InitHooks hooks;
    hooks.createPanel = [this] { createPanel(); };
    hooks.snapshotDocuments = shellHandOvers().snapshotDocuments;
    hooks.themeBackground = [](bool on) { ThemeFlag() = on ? 1 : 0; };
    hooks.debugFlagsAndRepaint = [this] {
        if (shellHandOvers().evaluateDebugFlags) shellHandOvers().evaluateDebugFlags();
        update();
    };
    init(hooks);
    LogDiagF("CMainFrame::OnCreate -- %.2f x %.2f pixels per dialog unit", dialogUnits().x, dialogUnits().y);
    {
        // The face the font system gave the dialogs (a substitute shows here).
        const QFontInfo dialogFace(kvui::dialogFont());
        LogDiagF("CMainFrame::OnCreate -- dialog font %s, %d px", dialogFace.family().toUtf8().constData(),
                 dialogFace.pixelSize());
    }

    // The theme: on when the file "themed" is in the application folder,
    // whatever was set before.
    ThemeFlag() = 0;
    struct stat st;
    if (stat((appPaths().appFolder + "/themed").c_str(), &st) == 0) ThemeFlag() = 1;

    const ScreenCheck check = checkScreen(kvui::primaryScreen());
    if (!check.message.empty()) MessageBoxf("%s", check.message.c_str());
    if (!check.log.empty()) LogDiag(check.log.c_str());
    if (!check.proceed) {
        endSplash();
        return -1;
    }

    int h = style()->pixelMetric(QStyle::PM_TitleBarButtonSize, nullptr, this);
    const kvui::ScreenRect place = framePlacement(kvui::primaryScreen().geometry.width,
                                                  {x(), y(), width(), height()}, h);
    setGeometry(place.x, place.y, place.width, place.height);
    setFixedSize(place.width, place.height);
    // The client area takes its size now, before the views are placed in it.
    if (layout()) layout()->activate();

    theSlotTable().startupDocument = !document.empty();

    InstrumentSlot& slot = curSlot();
    SwitchView(ViewMaster);
    if (slot.quantView && slot.run.hasStatusHistory())
        SwitchView(ViewQuant);
    else if (slot.statusView)
        SwitchView(ViewStatus);

    const int64_t wait = splashRemainingMs(splashShown, kvui::monotonicMs());
    if (wait > 0) kvui::sleepMs(wait);

    if (!document.empty()) loadStartupDocument(document);

    endSplash();
    startupFinished = true;
    return 0;
}

void CMainFrame::placePanel() {
    if (!m_panel || !m_wndView) return;
    if (!m_panelShown) {
        m_panelShown = true;
        m_panel->show();
    }
    const QSize client = m_wndView->contentsRect().size();
    if (client == m_lastClientSize) {
        m_panel->setGeometry(m_panelRect);
        return;
    }
    const QRect r = m_wndView->contentsRect();
    const int width = static_cast<int>(std::lround(64 * dialogUnits().x));
    m_panel->setGeometry(r.x(), r.y(), width, r.height());
    // The stored rectangle: the right edge as placed, the bottom 300 dialog
    // units below the top.
    m_panelRect = QRect(r.x(), r.y(), width, static_cast<int>(std::lround(300 * dialogUnits().y)));
    m_lastClientSize = client;
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    kvui::MainWindow::resizeEvent(event);
    placePanel();
}

void CMainFrame::focusInEvent(QFocusEvent* event) {
    kvui::MainWindow::focusInEvent(event);
    if (m_wndView) m_wndView->setFocus();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    const bool closed = runCloseSequence([this] {
        delete m_panel;
        m_panel = nullptr;
        theSlotTable().panel = nullptr;
        theSlotTable().panelCreated = false;
    });
    if (!closed) {
        event->ignore();
        return;
    }
    event->accept();
    // LM ends with its frame: a window still shown (the notice of the
    // instrument's exchange, say) must not keep the event loop running.
    QCoreApplication::quit();
}

std::string aboutVersionText(const char* buildDate, const char* buildTime, bool debugEnabled) {
    char text[256];
    std::snprintf(text, sizeof text, "%s\nBuilt on %s at %s%s", kLmVersion, buildDate, buildTime,
                  debugEnabled ? "\n(Debug features enabled)" : "");
    return text;
}

void CMainFrame::OnAppAbout() {
    CAboutDlg about(this);
    about.DoModal();
}
