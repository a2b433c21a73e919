/*
 * Lists the user profiles of the users folder in a fixed-size dialog, adds and removes them, and
 * keeps the main window's user drop-down in step with the dialog's result. The dialog loads its
 * list once, and the Remove button is enabled only while a listed user other than "Shared" is
 * selected. The free functions refill the drop-down, make its chosen name the current user, and
 * run the dialog modally. After the dialog closes, they rebuild the drop-down and fall back to its
 * first entry when the previously shown user is gone.
 */
#include "gui/shell/ManageUsersDlg.h"

#include "gui/shell/SlotTable.h"
#include "gui/shell/Users.h"
#include "gui/shell/Views.h"
#include "gui/shell/WorkFolders.h"
#include "ui/Seams.h"
#include "ui/qt/ControlId.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <strings.h>

#include <cmath>

namespace {

// Dialog units of the dialog's font as pixels.
QRect dluRect(const QWidget* dialog, int x, int y, int w, int h) {
    const QFontMetrics m(dialog->font());
    // The average letter width, rounded to whole pixels, is a quarter of a horizontal unit. An
    // eighth of the line height is a vertical unit. For example, 364 px over the 52 letters gives
    // 7, so ux = 1.75 and x = 8 becomes 14 px; a 16 px line gives uy = 2, so y = 20 becomes 40 px.
    const double ux = std::round(m.horizontalAdvance(
                                     QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                                 52.0) /
                      4.0;
    const double uy = m.height() / 8.0;
    auto px = [](double v) { return static_cast<int>(std::lround(v)); };
    return QRect(px(x * ux), px(y * uy), px(w * ux), px(h * uy));
}

}  // namespace

CManageUsers::CManageUsers(QWidget* parent) : kvui::Dialog(parent) {
    kvui::setControlId(this, 212);
    setWindowTitle("Manage Users");
    const QRect whole = dluRect(this, 0, 0, 186, 122);
    setFixedSize(whole.size());
    auto* label = new QLabel("Users:", this);
    label->setGeometry(dluRect(this, 8, 7, 104, 10));
    m_list = new QListWidget(this);
    kvui::setControlId(m_list, 1262);
    m_list->setGeometry(dluRect(this, 8, 20, 104, 92));
    auto* add = new QPushButton("Add", this);
    kvui::setControlId(add, 21031);
    add->setGeometry(dluRect(this, 124, 20, 50, 14));
    m_remove = new QPushButton("Remove", this);
    kvui::setControlId(m_remove, 21032);
    m_remove->setGeometry(dluRect(this, 124, 40, 50, 14));
    auto* close = new QPushButton("Close", this);
    kvui::setControlId(close, 1270);
    close->setGeometry(dluRect(this, 124, 98, 50, 14));

    // Losing the selection disables Remove, and any new selection re-checks which name is
    // selected.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        if (m_list->selectedItems().isEmpty())
            OnSelCancel();
        else
            OnSelChange();
    });
    connect(add, &QPushButton::clicked, this, [this] { OnAdduser(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { OnRemoveuser(); });
    connect(close, &QPushButton::clicked, this, [this] { done(0); });
    // Runs last, after m_remove and m_list exist, since it touches both.
    OnInitDialog();
}

void CManageUsers::OnInitDialog() {
    // The guard keeps showEvent from clearing and reloading a list the user may already have
    // changed.
    if (m_initialised) return;
    m_initialised = true;
    m_remove->setEnabled(false);
    m_list->clear();
    for (const std::string& user : listUsers(appPaths().usersFolder)) m_list->addItem(QString::fromStdString(user));
}

void CManageUsers::showEvent(QShowEvent* event) {
    OnInitDialog();
    kvui::Dialog::showEvent(event);
}

void CManageUsers::closeEvent(QCloseEvent* event) {
    event->accept();
    // Routes the window's close box through the same done(0) as the Close button.
    done(0);
}

void CManageUsers::OnSelChange() {
    QListWidgetItem* item = m_list->currentItem();
    m_selected = item ? item->text().toStdString() : std::string();
    // The "Shared" profile can never be removed from here, and no current item also leaves Remove
    // disabled.
    m_remove->setEnabled(item && m_selected != "Shared");
}

void CManageUsers::OnSelCancel() { m_remove->setEnabled(false); }

void CManageUsers::OnAdduser() {
    const kvui::InputAnswer answer = kvui::inputBox("New User", "Please enter the new user's name.", "",
                                                    maxUserNameLength(appPaths().appFolder));
    // A cancelled prompt or an empty name adds nothing.
    if (answer.ok && !answer.text.empty()) AddOutSideElement(answer.text);
}

void CManageUsers::insertSorted(const QString& name) {
    int row = 0;
    const std::string n = name.toStdString();
    // Compares without regard to case and steps past equal names, so a duplicate goes after them.
    // For example, inserting "bob" into "alice", "Carol" passes "alice" and stops before "Carol",
    // at row 1.
    while (row < m_list->count() && strcasecmp(m_list->item(row)->text().toStdString().c_str(), n.c_str()) <= 0)
        ++row;
    m_list->insertItem(row, name);
}

void CManageUsers::AddOutSideElement(const std::string& name) {
    if (AddUserProfile(appPaths().usersFolder, name) == AddUserResult::Added)
        insertSorted(QString::fromStdString(name));
}

void CManageUsers::OnRemoveuser() {
    QListWidgetItem* item = m_list->currentItem();
    // The current item can remain after its selection was cleared, so an unselected one is treated
    // as no choice.
    if (!item || !item->isSelected()) {
        m_remove->setEnabled(false);
        return;
    }
    const std::string name = item->text().toStdString();
    const std::string question = "This action will move all files belonging to user \"" + name +
                                 "\" to the recycle bin.  Do you wish to continue?";
    if (kvui::messageBox(question, "Lumetra Monitor", kvui::MB_OKCANCEL, this) != kvui::IDOK) return;
    // takeItem detaches the row and delete frees it, and only after the profile removal returned
    // true.
    if (RemoveUserProfile(appPaths().appFolder, name)) delete m_list->takeItem(m_list->row(item));
}

// ------------------------------------------------------- the user drop-down

namespace {

void selectText(QComboBox* box, const QString& text) {
    // Matches exactly and with case; when nothing matches, the box keeps whichever entry it shows
    // after refilling.
    const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) box->setCurrentIndex(index);
}

}  // namespace

void FillUserDropDown(QComboBox* box) {
    const QString selected = box->currentText();
    box->clear();
    for (const std::string& user : userDropDownList(appPaths().usersFolder))
        box->addItem(QString::fromStdString(user));
    selectText(box, selected);
}

void OnUserChosen(QComboBox* box) {
    const std::string name = box->currentText().toStdString();
    SetCurrentUser(name.c_str(), false);
    // The master summary shows the current user, so it is refreshed when a master view exists.
    if (MasterView* master = curSlot().masterView) master->UpdateMasterSummary();
}

void OnManageUsers(QComboBox* box, QWidget* parent) {
    const QString selected = box->currentText();
    {
        // Scoped so the dialog is destroyed before the drop-down is rebuilt from the folder.
        CManageUsers manager(parent);
        manager.execModal();
    }
    box->clear();
    for (const std::string& user : listUsers(appPaths().usersFolder)) box->addItem(QString::fromStdString(user));
    const int index = box->findText(selected, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        box->setCurrentIndex(index);
        return;
    }
    // The current profile was removed.
    box->setCurrentIndex(0);
    // Applies the fallback entry as the current user, exactly as a manual choice would.
    OnUserChosen(box);
}
