// The user manager (dialog 212, "Manage Users"): the profiles in a sorted
// list, Add (a name asked with the input box), Remove (the profile moved to
// the trash; not "Shared") and Close. And the master view's user drop-down
// (control 1144) and its Manage button (1072), wired by the master view.
#pragma once

#include "gui/kit/ThemedDialog.h"

#include <string>

class QComboBox;
class QListWidget;
class QPushButton;

class CManageUsers : public ThemedPopupDialog {
public:
    explicit CManageUsers(QWidget* parent = nullptr);

    // The list's selection changed or was cancelled.
    void OnSelChange();
    void OnSelCancel();
    // "Add": asks for the name and adds it.
    void OnAdduser();
    // Adds the profile `name`: its folders and files, then its list entry.
    void AddOutSideElement(const std::string& name);
    void OnRemoveuser();

    QListWidget* list() const { return m_list; }

protected:
    bool OnInitDialog() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void insertSorted(const QString& name);

    QListWidget* m_list = nullptr;
    QPushButton* m_remove = nullptr;
    std::string m_selected;
};

// The user drop-down as its list opens: the profiles with "Shared" first;
// the text selected before stays selected.
void FillUserDropDown(QComboBox* box);
// A user was chosen in the drop-down: that profile becomes current (the
// present one saved) and the master view's summary is refreshed.
void OnUserChosen(QComboBox* box);
// Button 1072: the user manager, then the drop-down refilled; when the
// current profile was removed, the first one becomes current.
void OnManageUsers(QComboBox* box, QWidget* parent);
