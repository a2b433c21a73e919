// One command table per window: command id -> QAction, handler and update
// rule, in place of the command ids, the command map and the update handlers
// of the old windows.
//
// The update rule of a command says whether it is enabled, checked, visible
// and what its text is. Rules run before a menu shows (QMenu::aboutToShow of
// every menu watched by the table), on the window's update timer
// (WindowKit, ui/qt/Window.h) and whenever update() is called. A command that
// is run (run(id), a menu click, a shortcut) runs its handler only while its
// rule enables it.
#pragma once

#include <QString>

#include <functional>
#include <initializer_list>
#include <map>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QObject;

namespace kvui {

// What an update rule sets; each setting left alone keeps the action as it is.
class CommandUpdate {
public:
    explicit CommandUpdate(int id) : id_(id) {}
    int id() const { return id_; }
    void enable(bool on = true) { enabled_ = on ? 1 : 0; }
    void setCheck(bool on = true) { checked_ = on ? 1 : 0; }  // makes the action checkable
    void setText(const QString& text) { text_ = text; hasText_ = true; }
    void show(bool on = true) { visible_ = on ? 1 : 0; }

    void applyTo(QAction* action) const;
    // -1 when the rule left it alone.
    int enabledState() const { return enabled_; }

private:
    int id_;
    int enabled_ = -1, checked_ = -1, visible_ = -1;
    bool hasText_ = false;
    QString text_;
};

using CommandHandler = std::function<void()>;
using UpdateRule = std::function<void(CommandUpdate&)>;

class CommandTable {
public:
    // The actions are children of `owner` (the window) and live as long as it.
    explicit CommandTable(QObject* owner);
    ~CommandTable();
    CommandTable(const CommandTable&) = delete;
    CommandTable& operator=(const CommandTable&) = delete;

    // Adds (or replaces the handler and rule of) command `id`. The action's
    // data() holds the id.
    QAction* add(int id, const QString& text, CommandHandler handler = {}, UpdateRule rule = {});
    void setHandler(int id, CommandHandler handler);
    void setUpdateRule(int id, UpdateRule rule);

    QAction* action(int id) const;  // nullptr for an unknown id
    std::vector<int> ids() const;

    // Runs the command as a click would: its rule first, then, when enabled,
    // the action (a checkable action toggles) and its handler. False when the
    // command is unknown or disabled.
    bool run(int id);

    // Runs the update rule of one command, of every command, or of the
    // commands in one menu.
    void update(int id);
    void update();
    void update(QMenu* menu);

    // Runs the rules of `menu`'s commands each time before it shows.
    void watch(QMenu* menu);
    // A menu of these commands (0 is a separator), added to `bar` or `parent`
    // and watched.
    QMenu* addMenu(QMenuBar* bar, const QString& title, std::initializer_list<int> ids);
    QMenu* addMenu(QMenu* parent, const QString& title, std::initializer_list<int> ids);

private:
    struct Entry {
        QAction* action = nullptr;
        CommandHandler handler;
        UpdateRule rule;
    };
    void fillMenu(QMenu* menu, std::initializer_list<int> ids);
    void triggered(int id);

    QObject* owner_;
    std::map<int, Entry> entries_;
};

}  // namespace kvui
