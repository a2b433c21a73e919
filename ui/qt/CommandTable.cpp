/*
 * Maps each command id to an action, handler and update rule, and sends every firing of an action
 * through triggered, which asks the rule again and runs the handler unless the rule disables it.
 * run refreshes the action first and refuses a disabled one. Menus find their commands through the
 * id kept in each action's data.
 */
#include "ui/qt/CommandTable.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace kvui {

// The fields are tri-state (-1 untouched, 0 off, 1 on), so the action keeps whatever the rule did
// not set; a check also makes the action checkable.
void CommandUpdate::applyTo(QAction* action) const {
    if (enabled_ >= 0) action->setEnabled(enabled_ == 1);
    if (checked_ >= 0) {
        action->setCheckable(true);
        action->setChecked(checked_ == 1);
    }
    if (visible_ >= 0) action->setVisible(visible_ == 1);
    if (hasText_) action->setText(text_);
}

CommandTable::CommandTable(QObject* owner) : owner_(owner) {}

CommandTable::~CommandTable() = default;

QAction* CommandTable::add(int id, const QString& text, CommandHandler handler, UpdateRule rule) {
    // operator[] creates an empty entry for a new id; adding an existing id keeps its action and
    // connection and replaces only the text, handler and rule.
    Entry& e = entries_[id];
    if (!e.action) {
        e.action = new QAction(text, owner_);
        e.action->setData(id);
        // The table lives as long as the owner, which owns the action.
        QObject::connect(e.action, &QAction::triggered, owner_, [this, id] { triggered(id); });
    } else {
        e.action->setText(text);
    }
    e.handler = std::move(handler);
    e.rule = std::move(rule);
    return e.action;
}

void CommandTable::setHandler(int id, CommandHandler handler) {
    auto it = entries_.find(id);
    if (it != entries_.end()) it->second.handler = std::move(handler);
}

void CommandTable::setUpdateRule(int id, UpdateRule rule) {
    auto it = entries_.find(id);
    if (it != entries_.end()) it->second.rule = std::move(rule);
}

QAction* CommandTable::action(int id) const {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : it->second.action;
}

std::vector<int> CommandTable::ids() const {
    std::vector<int> out;
    for (const auto& [id, e] : entries_) out.push_back(id);
    return out;
}

void CommandTable::triggered(int id) {
    auto it = entries_.find(id);
    if (it == entries_.end() || !it->second.handler) return;
    if (it->second.rule) {
        // A shortcut may fire between two updates: ask the rule once more.
        CommandUpdate u(id);
        // The rule is copied before the call so that a rule which replaces its own command's rule
        // does not destroy itself while running.
        UpdateRule rule = it->second.rule;
        rule(u);
        // Only an explicit disable stops the command, and it greys the action at once; a rule that
        // leaves enabled alone lets the handler run.
        if (u.enabledState() == 0) {
            it->second.action->setEnabled(false);
            return;
        }
    }
    CommandHandler h = it->second.handler;  // the handler may change the table
    h();
}

bool CommandTable::run(int id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    update(id);
    // Without a rule the action's current enabled state decides; trigger reaches the handler
    // through triggered, which asks the rule again.
    if (!it->second.action->isEnabled()) return false;
    it->second.action->trigger();
    return true;
}

void CommandTable::update(int id) {
    auto it = entries_.find(id);
    if (it == entries_.end() || !it->second.rule) return;
    CommandUpdate u(id);
    UpdateRule rule = it->second.rule;
    rule(u);
    u.applyTo(it->second.action);
}

void CommandTable::update() {
    for (int id : ids()) update(id);
}

void CommandTable::update(QMenu* menu) {
    for (QAction* a : menu->actions()) {
        bool ok = false;
        int id = a->data().toInt(&ok);
        if (ok && action(id) == a) update(id);
    }
}

void CommandTable::watch(QMenu* menu) {
    QObject::connect(menu, &QMenu::aboutToShow, owner_, [this, menu] { update(menu); });
}

void CommandTable::fillMenu(QMenu* menu, std::initializer_list<int> ids) {
    for (int id : ids) {
        if (id == 0) {
            menu->addSeparator();
        } else if (QAction* a = action(id)) {
            menu->addAction(a);
        }
    }
    watch(menu);
}

QMenu* CommandTable::addMenu(QMenuBar* bar, const QString& title, std::initializer_list<int> ids) {
    QMenu* menu = bar->addMenu(title);
    fillMenu(menu, ids);
    return menu;
}

QMenu* CommandTable::addMenu(QMenu* parent, const QString& title, std::initializer_list<int> ids) {
    QMenu* menu = parent->addMenu(title);
    fillMenu(menu, ids);
    return menu;
}

}  // namespace kvui
