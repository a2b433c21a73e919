/*
 * Builds the user manager in dialog units and wires its list and buttons. Add and Remove call
 * AddUserProfile and RemoveUserProfile, and change the list only when that disk step succeeded.
 * The free functions serve the master view's user drop-down: they refill it while keeping the
 * chosen text, switch the current profile, or run the manager modally and then rebuild the list.
 */
#include "gui/app/ManageUsersDlg.h"

#include "gui/kit/GuiUtilities.h"
#include "gui/app/SlotTable.h"
#include "gui/app/Users.h"
#include "gui/app/Views.h"
#include "gui/app/WorkFolders.h"
#include "ui/Seams.h"
#include "ui/qt/ControlId.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <strings.h>



CManageUsers::CManageUsers(QWidget* parent) : ThemedPopupDialog(212, parent) {
    setWindowTitle("Manage Users");
    const QRect whole = dlu(0, 0, 186, 122);
    setFixedSize(whole.size());
    auto* label = new QLabel("!Users", this);
    label->setGeometry(dlu(8, 7, 104, 10));
    m_list = new QListWidget(this);
    kvui::setControlId(m_list, 1262);
    m_list->setGeometry(dlu(8, 20, 104, 92));
    auto* add = new QPushButton("Add", this);
    kvui::setControlId(add, 21031);
    add->setGeometry(dlu(124, 20, 50, 14));
    m_remove = new QPushButton("Remove", this);
    kvui::setControlId(m_remove, 21032);
    m_remove->setGeometry(dlu(124, 40, 50, 14));
    auto* close = new QPushButton("Close", this);
    kvui::setControlId(close, 1270);
    close->setGeometry(dlu(124, 98, 50, 14));

    // An empty selection, as after clear() or a removed row, disables Remove through OnSelCancel;
    // any other selection goes through OnSelChange.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        if (m_list->selectedItems().isEmpty())
            OnSelCancel();
        else
            OnSelChange();
    });
    connect(add, &QPushButton::clicked, this, [this] { OnAdduser(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { OnRemoveuser(); });
    connect(close, &QPushButton::clicked, this, [this] { done(0); });
}

bool CManageUsers::OnInitDialog() {
    ThemedPopupDialog::OnInitDialog();
    m_remove->setEnabled(false);
    m_list->clear();
    for (const std::string& user : listUsers(appPaths().usersFolder)) m_list->addItem(QString::fromStdString(user));
    return true;
}

void CManageUsers::closeEvent(QCloseEvent* event) {
    event->accept();
    done(0);
}

void CManageUsers::OnSelChange() {
    QListWidgetItem* item = m_list->currentItem();
    m_selected = item ? item->text().toStdString() : std::string();
    // The compare with "Shared" is exact and case-sensitive, so only that spelling keeps Remove
    // disabled.
    m_remove->setEnabled(item && m_selected != "Shared");
}

void CManageUsers::OnSelCancel() { m_remove->setEnabled(false); }

void CManageUsers::OnAdduser() {
    const kvui::InputAnswer answer = kvui::inputBox("New User", "Please enter the new user's name.", "",
                                                    maxUserNameLength(appPaths().appFolder));
    if (answer.ok && !answer.text.empty()) AddOutSideElement(answer.text);
}

void CManageUsers::insertSorted(const QString& name) {
    int row = 0;
    const std::string n = name.toStdString();
    // strcasecmp <= 0 also steps past names that compare equal, so a new name goes after every
    // entry equal to it without regard to case; e.g. adding "bob" to [Alice, Carl] stops at row 1,
    // giving [Alice, bob, Carl].
    while (row < m_list->count() && strcasecmp(m_list->item(row)->text().toStdString().c_str(), n.c_str()) <= 0)
        ++row;
    m_list->insertItem(row, name);
}

void CManageUsers::AddOutSideElement(const std::string& name) {
    // Only Added inserts a row; each refusal has already been shown to the user by AddUserProfile.
    if (AddUserProfile(appPaths().usersFolder, name) == AddUserResult::Added)
        insertSorted(QString::fromStdString(name));
}

void CManageUsers::OnRemoveuser() {
    QListWidgetItem* item = m_list->currentItem();
    // Remove can be clicked while the current item is no longer selected; then nothing is removed
    // and the button is turned off.
    if (!item || !item->isSelected()) {
        m_remove->setEnabled(false);
        return;
    }
    const std::string name = item->text().toStdString();
    const std::string question = "This action will move all files belonging to user \"" + name +
                                 "\" to the recycle bin.  Do you wish to continue?";
    if (MessageBoxType(kvui::MB_OKCANCEL, "%s", question.c_str()) != kvui::IDOK) return;
    // The row is deleted only when the folder reached the trash; takeItem hands the item's
    // ownership back, hence the delete.
    if (RemoveUserProfile(appPaths().appFolder, name)) delete m_list->takeItem(m_list->row(item));
}

// ------------------------------------------------------- the user drop-down

namespace {

void selectText(QComboBox* box, const QString& text) {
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
    if (MasterView* master = curSlot().masterView) master->UpdateMasterSummary();
}

void OnManageUsers(QComboBox* box, QWidget* parent) {
    const QString selected = box->currentText();
    {
        // The dialog lives in its own scope, so it is gone before the drop-down is rebuilt.
        CManageUsers manager(parent);
        manager.DoModal();
    }
    box->clear();
    // Refilled with listUsers, not userDropDownList, so here "Shared" is not forced to the front.
    for (const std::string& user : listUsers(appPaths().usersFolder)) box->addItem(QString::fromStdString(user));
    const int index = box->findText(selected, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        box->setCurrentIndex(index);
        return;
    }
    // The current profile was removed.
    box->setCurrentIndex(0);
    // OnUserChosen is called directly so that the first entry really becomes the current profile
    // and the master summary is refreshed.
    OnUserChosen(box);
}
