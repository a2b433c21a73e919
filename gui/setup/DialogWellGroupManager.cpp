/*
 * Edits a private copy of a plate's well groups and writes it back on OK. LoadForRun or
 * LoadForGroupList fills `m_edited`, a reference to compare against, and the (loaded, current)
 * rename pairs; then OnInitDialog draws the list. Selecting a row shows that group's wells on the
 * plate control. Edit switches to edit mode, where the plate and name field accept input and the
 * list is locked. The second press (Apply) writes the drawn wells back under the typed name. New,
 * Delete, Activate and OK first apply any pending edit and stop if it is refused, so no step runs
 * over a half-edited group.
 */
#include "gui/setup/DialogWellGroupManager.h"

#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/app/SlotTable.h"
#include "ui/Seams.h"
#include "ui/qt/ControlId.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

namespace {

// Never listed, and the active group falls back to it when the active group is deleted.
constexpr const char* kDefaultGroup = "Default";
// Each list entry is the name followed by this many blanks.
constexpr int kEntryPadding = 69;

std::string trimRight(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

// Strips blanks and tabs at both ends, so "  A b\t" becomes "A b"; input that is all blanks gives
// "".
std::string trim(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

DialogWellGroupManager::DialogWellGroupManager(QWidget* parent) : ThemedPopupDialog(IDD, parent)
{
    using kvui::withControlId;
    // The title passed here is fixed, unlike the dye dialog's, which changes it with its mode.
    setWindowTitle(QStringLiteral("Well Groups Manager"));
    setFixedSize(dlu(0, 0, 338, 204).size());
    setMouseTracking(true);

    auto* list = withControlId(new QListWidget(this), IDC_LIST);
    list->setGeometry(dlu(7, 7, 96, 168));
    // `m_updating` mutes this while RefreshGroupList rebuilds the list; that method then calls
    // OnGroupSelChange once itself.
    QObject::connect(list, &QListWidget::currentRowChanged, this, [this](int) {
        if (!m_updating)
            OnGroupSelChange();
    });

    // The hidden group box only keeps the frame; OnInitDialog fits the plate control inside its
    // geometry to the plate's grid shape.
    const QRect frame = dlu(110, 7, 221, 150);
    auto* placeholder = withControlId(new QGroupBox(this), IDC_PLACEHOLDER);
    placeholder->setGeometry(frame);
    placeholder->hide();
    m_plate.Create(this, frame);
    if (QWidget* w = m_plate.widget())
        kvui::setControlId(w, IDC_PLATE);

    (new QLabel(QStringLiteral("Name"), this))->setGeometry(dlu(110, 163, 24, 10));
    withControlId(new QLineEdit(this), IDC_NAME)->setGeometry(dlu(136, 161, 120, 13));

    auto button = [this](const char* text, int id, QRect r, void (DialogWellGroupManager::*handler)()) {
        auto* b = withControlId(new QPushButton(QString::fromLatin1(text), this), id);
        b->setAutoDefault(false);
        b->setGeometry(r);
        QObject::connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        return b;
    };
    button("New", IDC_NEW, dlu(7, 182, 30, 14), &DialogWellGroupManager::OnNewGroup);
    button("Delete", IDC_DELETE, dlu(40, 182, 30, 14), &DialogWellGroupManager::OnDeleteGroup);
    button("Activate", IDC_ACTIVATE, dlu(73, 182, 30, 14), &DialogWellGroupManager::OnActivateGroup);
    button("Edit", IDC_EDIT_APPLY, dlu(262, 161, 32, 13), &DialogWellGroupManager::OnEditApply);
    button("Cancel", IDC_CANCEL_EDIT, dlu(298, 161, 32, 13), &DialogWellGroupManager::OnCancelEdit);
    button("OK", IDC_OK, dlu(226, 182, 50, 14), &DialogWellGroupManager::OnClickOK);
    button("Cancel", IDC_CANCEL, dlu(281, 182, 50, 14), &DialogWellGroupManager::OnCancel);
}

DialogWellGroupManager::~DialogWellGroupManager() = default;

QListWidget* DialogWellGroupManager::groupList() const { return control<QListWidget>(IDC_LIST); }

// ---------------------------------------------------------------- loading

void DialogWellGroupManager::buildRenamePairs()
{
    // Each group starts paired with itself; OnEditApply changes the second name and OnDeleteGroup
    // drops the pair, so at OK any pair whose names differ is a rename.
    m_renames.clear();
    for (const std::string& name : m_edited.getAnalysisSetNames()) {
        if (!name.empty())
            m_renames.emplace_back(name, name);
    }
}

void DialogWellGroupManager::LoadForRun(CoreInterface& run)
{
    // `m_reference` points into the run's own configuration, so OK's `*m_reference = m_edited`
    // replaces the run's plate itself.
    m_run = run;
    CRun* r = m_run.getRun();
    m_reference = &r->getConfig().plate();
    m_edited = *m_reference;
    buildRenamePairs();
    m_wellCount = m_edited.getRows() * m_edited.getColumns();
    m_groupList = nullptr;
    m_runMode = true;
}

void DialogWellGroupManager::LoadForGroupList(WellGroupList& list, const PlateSet& plate)
{
    m_groupList = &list;
    m_edited.clear();
    for (const std::string& name : m_edited.getAnalysisSetNames())
        m_edited.removeAnalysisSet(name);
    m_edited.setSize(plate.getRows(), plate.getColumns());
    // getAnalysisSet is also how OnNewGroup creates a group, so each record becomes a set of the
    // plate's size; wells past the end of its mask are left out.
    for (const GroupRecord& g : list.groups) {
        WellSet* set = m_edited.getAnalysisSet(g.name);
        const int32_t wells = set->getWellCount();
        for (int32_t i = 0; i < wells; ++i)
            set->setMask(i, i < static_cast<int32_t>(g.mask.size()) && g.mask[static_cast<size_t>(i)] ? 1 : 0);
    }
    // This snapshot is what OK compares `m_edited` against; with no edits the text forms match and
    // the caller's list is left alone.
    m_referenceCopy = m_edited;
    m_reference = &m_referenceCopy;
    buildRenamePairs();
    // The first record's mask length bounds every well loop; with no records it is 0 and the plate
    // shows no selection.
    m_wellCount = list.groups.empty() ? 0 : static_cast<int32_t>(list.groups.front().mask.size());
    m_runMode = false;
}

// ---------------------------------------------------------- the list and plate

bool DialogWellGroupManager::OnInitDialog()
{
    ThemedPopupDialog::OnInitDialog();
    m_plate.SetselectionRingWidthFrac(0.2);
    const int32_t rows = m_edited.getRows();
    const int32_t columns = m_edited.getColumns();
    // The plate control is resized and refitted only when its grid shape differs from the plate's.
    if (m_plate.Getrows() != rows || m_plate.Getcolumns() != columns) {
        if (QWidget* w = m_plate.widget())
            w->setGeometry(FitGridRect(control<QWidget>(IDC_PLACEHOLDER)->geometry(), rows, columns, true, true));
        m_plate.Setrows(rows);
        m_plate.Setcolumns(columns);
    }
    deselectAll();
    std::string select;
    if (m_runMode) {
        // In run mode the current slot's open analysis set is preselected; in group-list mode the
        // record index is used only when it is in range.
        if (const AnalSet* open = curSlot().currentAnalysisSet)
            select = open->getName();
    } else if (m_groupList && m_groupList->selected >= 0 &&
               m_groupList->selected < static_cast<int>(m_groupList->groups.size())) {
        select = m_groupList->groups[static_cast<size_t>(m_groupList->selected)].name;
    }
    RefreshGroupList(select);
    m_plate.SetEnableUI(false);
    SetEditMode(false);
    return true;
}

void DialogWellGroupManager::deselectAll()
{
    for (int32_t i = 0; i < m_wellCount; ++i)
        m_plate.Setselection(i, false);
    m_plate.TriggerPaint();
}

std::string DialogWellGroupManager::SelectedGroup() const
{
    const QListWidgetItem* item = groupList()->currentItem();
    // Entries carry trailing padding, so the blanks are cut to get the name back; an item that is
    // current but not selected counts as none.
    return item && item->isSelected() ? trimRight(item->text().toStdString()) : std::string();
}

void DialogWellGroupManager::enableButtons()
{
    const bool selected = !SelectedGroup().empty();
    control<QPushButton>(IDC_DELETE)->setEnabled(selected);
    control<QPushButton>(IDC_ACTIVATE)->setEnabled(selected);
    // The limit counts every analysis set, "Default" included, although "Default" never appears in
    // the list.
    control<QPushButton>(IDC_NEW)->setEnabled(m_edited.getAnalysisSetNames().size() < size_t(kMaxGroups));
}

void DialogWellGroupManager::RefreshGroupList(const std::string& select)
{
    QListWidget* list = groupList();
    m_updating = true;
    list->clear();
    int selectRow = -1;
    for (const std::string& name : m_edited.getAnalysisSetNames()) {
        if (name == kDefaultGroup)
            continue;
        // `select` is matched before its entry is added, so `count()` is that entry's row;
        // "Default" or an unknown name leaves -1 and nothing selected.
        if (name == select)
            selectRow = list->count();
        list->addItem(QString::fromStdString(name + std::string(kEntryPadding, ' ')));
    }
    list->setCurrentRow(selectRow);
    if (selectRow < 0)
        list->clearSelection();
    m_updating = false;
    OnGroupSelChange();
    enableButtons();
}

void DialogWellGroupManager::OnGroupSelChange()
{
    // Leaving edit mode here drops the unapplied drawing; the wells are redrawn from `m_edited`
    // below.
    if (m_editing)
        SetEditMode(false);
    const std::string name = SelectedGroup();
    if (name.empty())
        deselectAll();
    else
        ShowGroup(name);
    enableButtons();
}

void DialogWellGroupManager::ShowGroup(const std::string& name)
{
    WellSet* set = m_edited.findAnalysisSet(name);
    if (!set)
        return;
    control<QLineEdit>(IDC_NAME)->setText(QString::fromStdString(set->getName()));
    if (m_plate.Getrows() != set->getRows())
        m_plate.Setrows(set->getRows());
    if (m_plate.Getcolumns() != set->getColumns())
        m_plate.Setcolumns(set->getColumns());
    // Wells beyond `m_wellCount` are never drawn, whatever size the set has.
    const int32_t wells = std::min(set->getWellCount(), m_wellCount);
    for (int32_t i = 0; i < wells; ++i)
        m_plate.Setselection(i, set->getMask(i) != 0);
    m_plate.TriggerPaint();
}

void DialogWellGroupManager::SetEditMode(bool editing)
{
    m_editing = editing;
    m_plate.SetEnableUI(editing);
    control<QLineEdit>(IDC_NAME)->setReadOnly(!editing);
    control<QPushButton>(IDC_CANCEL_EDIT)->setEnabled(editing);
    // The list is disabled while editing, so the selected group cannot change under an edit.
    groupList()->setEnabled(!editing);
    control<QPushButton>(IDC_EDIT_APPLY)->setText(editing ? QStringLiteral("Apply") : QStringLiteral("Edit"));
}

bool DialogWellGroupManager::wellsDiffer(const std::string& group)
{
    const WellSet* set = m_edited.findAnalysisSet(group);
    if (!set)
        return false;
    const int32_t wells = std::min(set->getWellCount(), m_wellCount);
    for (int32_t i = 0; i < wells; ++i) {
        if ((set->getMask(i) != 0) != m_plate.Getselection(i))
            return true;
    }
    return false;
}

// ----------------------------------------------------------------- the steps

void DialogWellGroupManager::OnEditApply()
{
    // `old` is the group being edited; since the list is locked in edit mode it is still the group
    // the edit began on.
    const std::string old = SelectedGroup();
    if (!m_editing) {
        if (old.empty())
            MessageBoxf("%s", "You must first select a group to edit.");
        else
            SetEditMode(true);
        return;
    }
    QLineEdit* edit = control<QLineEdit>(IDC_NAME);
    const std::string name = trim(edit->text().toStdString());
    if (name.empty()) {
        MessageBoxf("%s", "Please give this group a valid name.");
        edit->selectAll();
        return;
    }
    // Keeping the same name passes; any other name already in use, "Default" included, is refused
    // and edit mode stays on.
    if (name != old && m_edited.findAnalysisSet(name)) {
        MessageBoxf("%s", "Please choose a unique name for this well group.");
        edit->selectAll();
        return;
    }
    // Only a pair whose current name is `old` follows the rename; a group made by New has no pair,
    // so it is never renamed at OK.
    for (auto& pair : m_renames) {
        if (pair.second == old)
            pair.second = name;
    }
    m_edited.removeAnalysisSet(old);
    WellSet group(m_plate.Getrows(), m_plate.Getcolumns());
    group.setName(name);
    // The set is rebuilt from the plate control: wells past `m_wellCount` are stored as 0.
    const int32_t wells = std::min(group.getWellCount(), m_wellCount);
    for (int32_t i = 0; i < group.getWellCount(); ++i)
        group.setMask(i, i < wells && m_plate.Getselection(i) ? 1 : 0);
    *m_edited.getAnalysisSet(name) = group;
    // The active group keeps pointing at the same group after a rename.
    if (activeGroupName == old)
        activeGroupName = name;
    SetEditMode(false);
    RefreshGroupList(name);
}

void DialogWellGroupManager::OnNewGroup()
{
    if (m_editing) {
        // The question is asked only when the wells differ; otherwise the edit, a changed name
        // included, is applied without asking, and answering No creates nothing.
        if (wellsDiffer(SelectedGroup())) {
            if (MessageBoxType(kvui::MB_YESNO | kvui::MB_ICONQUESTION, "%s",
                               "Would you like to apply your changes to the edited group first?") != kvui::IDYES)
                return;
        }
        OnEditApply();
        if (m_editing)
            return;  // the apply was refused
    }
    if (m_edited.getAnalysisSetNames().size() >= size_t(kMaxGroups))
        return;
    std::string name;
    // Takes the first unused name, "New Group 1", then "New Group 2" and so on.
    for (int n = 1;; ++n) {
        char buf[64];
        snprintf(buf, sizeof buf, "%s%d", "New Group ", n);
        if (!m_edited.findAnalysisSet(buf)) {
            name = buf;
            break;
        }
    }
    WellSet* set = m_edited.getAnalysisSet(name);
    // The new group starts with no wells and opens straight in edit mode.
    for (int32_t i = 0; i < set->getWellCount(); ++i)
        set->setMask(i, 0);
    ShowGroup(name);
    RefreshGroupList(name);
    SetEditMode(true);
}

void DialogWellGroupManager::OnDeleteGroup()
{
    if (SelectedGroup().empty())
        return;
    if (m_editing) {
        OnEditApply();
        if (m_editing)
            return;  // the apply was refused
    }
    // Read again after the apply, which may have renamed the group.
    const std::string name = SelectedGroup();
    m_renames.erase(std::remove_if(m_renames.begin(), m_renames.end(),
                                   [&](const auto& pair) { return pair.second == name; }),
                    m_renames.end());
    if (activeGroupName == name)
        activeGroupName = kDefaultGroup;
    const int row = groupList()->currentRow();
    const int count = groupList()->count();
    std::string next;
    // Selects the row below, else the row above, else nothing when this was the only group.
    if (row + 1 < count)
        next = trimRight(groupList()->item(row + 1)->text().toStdString());
    else if (row > 0)
        next = trimRight(groupList()->item(row - 1)->text().toStdString());
    m_edited.removeAnalysisSet(name);
    RefreshGroupList(next);
}

void DialogWellGroupManager::OnActivateGroup()
{
    if (m_editing) {
        OnEditApply();
        if (m_editing)
            return;
    }
    const std::string name = SelectedGroup();
    if (name.empty())
        return;
    // `changed` is set even when OK then finds nothing to write.
    if (name != activeGroupName)
        changed = true;
    activeGroupName = name;
    OnClickOK();
}

void DialogWellGroupManager::OnClickOK()
{
    if (m_editing) {
        OnEditApply();
        if (m_editing)
            return;
    }
    // Differences are found by comparing the two plates' text forms, so no write-back or `changed`
    // happens when the text is equal.
    if (m_reference && m_edited.toText() != m_reference->toText()) {
        if (m_runMode) {
            CRun* run = m_run.getRun();
            // Runs before the plate is replaced: analysis objects still carry their loaded names
            // and are renamed to the current ones.
            for (const auto& [loaded, current] : m_renames) {
                if (loaded == current)
                    continue;
                if (AnalSet* set = run->findAnalSet(loaded))
                    set->setName(current);
            }
            *m_reference = m_edited;
        } else if (m_groupList) {
            // The caller's list is rebuilt in `m_edited`'s name order, "Default" included if the
            // plate has it, and its selection is reset.
            m_groupList->groups.clear();
            m_groupList->selected = -1;
            for (const std::string& name : m_edited.getAnalysisSetNames()) {
                const WellSet* set = m_edited.findAnalysisSet(name);
                GroupRecord record;
                record.name = name;
                for (int32_t i = 0; i < set->getWellCount(); ++i)
                    record.mask.push_back(set->getMask(i) != 0);
                m_groupList->groups.push_back(std::move(record));
            }
        }
        changed = true;
    }
    done(kvui::DialogAccepted);
}

void DialogWellGroupManager::OnCancel()
{
    // Clears `changed`, whatever earlier steps set.
    changed = false;
    done(kvui::DialogRejected);
}

void DialogWellGroupManager::OnCancelEdit()
{
    const std::string name = SelectedGroup();
    // RefreshGroupList reselects the group and redraws its stored wells, dropping the drawing; a
    // group just made by New stays, empty.
    SetEditMode(false);
    RefreshGroupList(name);
}

void DialogWellGroupManager::mouseMoveEvent(QMouseEvent* event)
{
    // Any mouse move over the dialog itself clears the plate's well highlights.
    m_plate.ResetAllWellHighlights();
    m_plate.TriggerPaint();
    ThemedPopupDialog::mouseMoveEvent(event);
}
