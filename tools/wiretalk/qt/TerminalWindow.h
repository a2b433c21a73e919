// wiretalk's windows over the terminal core: the main window TTerminalForm
// (here `TerminalWindow`), the settings dialog, the variable debug form, the
// log and help viewers and the two property pages. Every control carries
// its component name as objectName ("Terminal", "StatusBar", "Button1",
// "Plot", "CommSettingsMemo" ...). The widgets draw the core's models; a
// `refresh()` after every event and every pump pass brings them up to date.
//
// No class here declares signals or slots, so none needs the meta-object
// compiler.
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <functional>
#include <memory>
#include <string>

#include "tools/wiretalk/core/TTerminalForm.h"
#include "ui/qt/Window.h"

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QStatusBar;
class QTextBrowser;
class QTimer;
class QLineEdit;
class QCheckBox;

namespace wiretalk::qt {

// The help text of the settings dialog's Help button.
std::string settingsHelpText();

// The terminal box: keys go to the key handler as the codes the terminal
// knows (Ctrl+C 3, Ctrl+V 22, Backspace 8, Enter 13, Ctrl+Enter 10, Tab 9,
// printable characters as themselves); what the box shows is the core's memo.
class TerminalEdit : public QPlainTextEdit {
public:
    explicit TerminalEdit(std::function<void(char)> onKey, QWidget* parent = nullptr);
    // The code a key event stands for; 0 for keys the handler never sees.
    static char keyCode(const QKeyEvent* event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    std::function<void(char)> onKey_;
};

// A button that acts on the press of any mouse button (the click of the same
// press does nothing more).
class PressButton : public QPushButton {
public:
    PressButton(const QString& caption, std::function<void()> onPress, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> onPress_;
};

// The script plot: the active series as polylines in their colours, a
// legend, the left axis with its limits.
class PlotWidget : public QWidget {
public:
    PlotWidget(const PlotModel& model, std::function<void(int, int)> onClickSeries, QWidget* parent = nullptr);
    struct Hit {
        int series = -1;  // from 0
        int index = -1;   // point of the series, from 0
    };
    // The series point nearest to `pos` within 4 pixels of its line; series
    // -1 when none.
    Hit hitTest(QPoint pos) const;
    // The vertical range drawn: the fixed limits, or the range of the data.
    void range(double& xmin, double& xmax, double& ymin, double& ymax) const;
    QRect plotArea() const;
    QPointF toScreen(double x, double y) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    const PlotModel& model_;
    std::function<void(int, int)> onClickSeries_;
};

// "Communications Settings": the connection-string memo with its wizard.
class TSettingsForm : public QDialog {
public:
    explicit TSettingsForm(std::string appFolder, QWidget* parent = nullptr);

    QPlainTextEdit* memo() const { return memo_; }
    QListWidget* driverType() const { return driver_; }
    QListWidget* mediaType() const { return media_; }
    QListWidget* instanceNum() const { return instance_; }
    QPushButton* wizardButton() const { return wizard_; }

    // The handlers of the dialog.
    void FormShow();
    // `fromSelf`: called by FormShow (loads the list, composes nothing).
    void DriverTypeClick(bool fromSelf = false);
    void ComposeSettings();
    // `fromList`: the key or double-click path, which shows no message.
    void Button1Click(bool fromList = false);
    void Button3Click();
    void Button4Click();
    // A key pressed in one of the three lists.
    void InstanceNumKeyDown(int key);
    void InstanceNumDblClick();

    // The memo's lines, as the terminal keeps them.
    std::vector<std::string> lines() const;
    void setLines(const std::vector<std::string>& lines);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::string appFolder_;
    QPlainTextEdit* memo_ = nullptr;
    QListWidget* driver_ = nullptr;
    QListWidget* media_ = nullptr;
    QListWidget* instance_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* wizard_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* help_ = nullptr;
};

// "Debug Mode Variable Parser Form".
class TDebugVariableForm : public QDialog {
public:
    explicit TDebugVariableForm(TTerminalForm& form, QWidget* parent = nullptr);
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();

private:
    TTerminalForm& form_;
    QLineEdit* variable_ = nullptr;
    QLineEdit* value_ = nullptr;
    QCheckBox* triggered_ = nullptr;
    QLineEdit* triggeredValue_ = nullptr;
    QLineEdit* before_ = nullptr;
    QLineEdit* after_ = nullptr;
    QLineEdit* dummyReply_ = nullptr;
    QPlainTextEdit* logger_ = nullptr;
};

// A read-only, wrapping view of one log file.
class TLogDialog : public QDialog {
public:
    explicit TLogDialog(QWidget* parent = nullptr);
    void load(const std::string& caption, const std::string& text);
    QPlainTextEdit* logMemo() const { return memo_; }

private:
    QPlainTextEdit* memo_ = nullptr;
};

// The scripting help: a browser over a local page; a page of our own when
// the file is missing.
class THTMLView : public QWidget {
public:
    explicit THTMLView(QWidget* parent = nullptr);
    void Navigate(const std::string& path);
    QTextBrowser* browser() const { return browser_; }

private:
    QTextBrowser* browser_ = nullptr;
};

class TerminalWindow : public kvui::MainWindow {
public:
    // `commandLine`: the upper-cased command-line text (empty: interactive).
    explicit TerminalWindow(std::string commandLine, QWidget* parent = nullptr);
    ~TerminalWindow() override;

    TTerminalForm& form() { return *form_; }
    TSettingsForm& settings() { return *settings_; }
    TDebugVariableForm& debugForm() { return *debug_; }
    TLogDialog& logDialog() { return *log_; }
    THTMLView& htmlView() { return *html_; }
    TerminalEdit* terminal() const { return terminal_; }
    PlotWidget* plot() const { return plot_; }
    QPushButton* scriptButton(int i) const { return buttons_[i]; }
    QAction* action(const char* name) const;
    QTimer* clockTimer() const { return timer_; }
    // True in interactive mode: the application shows its main window.
    bool showsMainWindow() const { return commandLine_.empty() && !commandMode_; }
    // Starts the clock timer (its first tick runs start-up).
    void start();
    // The models onto the widgets.
    void refresh();
    // One pass of the message pump: waits for the next event or timer due,
    // serves both, redraws.
    void pumpOnce();

    // The handlers that drive widgets.
    bool StartUp();
    void TimerTimer();
    void ChangeCommunicationsSetup1Click();
    void ScriptingInformation1Click();
    void ParseVariableForm1Click();
    void ShowRS232Click();
    void ShowGPIBClick();
    void Close1Click();
    // Files dropped on the window.
    void DropFiles(const std::vector<std::string>& paths);
    // Runs when the window has closed (the program's end); tests replace it.
    std::function<void()> onEnd = [] { QCoreApplication::quit(); };

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QAction* item(QMenu* menu, const char* name, const char* caption, std::function<void()> handler,
                  MenuItem* model = nullptr, bool autoCheck = false);
    void layoutBottom();
    void scheduleServe();
    void endProgram();

    std::unique_ptr<TTerminalForm> form_;
    std::string commandLine_;
    bool commandMode_ = false;
    int tickCount_ = 0;
    bool ending_ = false;
    TerminalEdit* terminal_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* builder_ = nullptr;
    QLabel* detail_ = nullptr;
    QStatusBar* status_ = nullptr;
    QLabel* panels_[5] = {};
    PressButton* cancel_ = nullptr;
    PressButton* pause_ = nullptr;
    PressButton* buttons_[8] = {};
    PlotWidget* plot_ = nullptr;
    QTimer* timer_ = nullptr;  // `Timer`: start-up and the clock
    QTimer* serve_ = nullptr;  // the core's timers, due by due
    QMenu* debugMenu_ = nullptr;
    QMenu* editMenu_ = nullptr;
    QMenu* popup_ = nullptr;
    std::vector<std::pair<QAction*, MenuItem*>> items_;
    std::string shownText_;
    std::string plotSignature_;
    std::unique_ptr<TSettingsForm> settings_;
    std::unique_ptr<TLogDialog> log_;
    std::unique_ptr<THTMLView> html_;
    std::unique_ptr<TDebugVariableForm> debug_;
};

}  // namespace wiretalk::qt
