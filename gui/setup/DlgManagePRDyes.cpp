/*
 * Runs the data-file dye dialog. It shows a list of the calibrations the data file carries and a
 * tree of the calibrations found under the application's instrument folder. On opening,
 * OnInitDialog fills the list from `calibrations`, builds the KeyTree `available` from the
 * folders, then mirrors that tree into the tree widget, whose items hold raw pointers to the
 * tree's nodes. Import loads the chosen dye node's file into `calibrations` and Remove erases the
 * selected list row; each of them refills the list afterwards. Cancel empties `calibrations`,
 * while OK leaves them for the caller.
 */
#include "gui/setup/DlgManagePRDyes.h"

#include "gui/documents/DocumentPaths.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/setup/CFrmPlateCore.h"
#include "gui/app/SlotTable.h"
#include "gui/app/WorkFolders.h"
#include "platform/Files.h"
#include "platform/Path.h"
#include "platform/Settings.h"
#include "ui/Seams.h"
#include "ui/qt/ControlId.h"

#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include <cstring>

namespace {

using Node = KeyNode<std::string>;

// Strips the counter suffix that tree keys carry, so "dyeA:12" is shown as "dyeA"; a key without a
// colon comes back whole.
std::string upToColon(const std::string& key) { return key.substr(0, key.find(':')); }

// The sub-folders of `folder` without "." and "..".
std::vector<std::string> subFolders(const std::string& folder)
{
    std::vector<kvplat::FolderEntry> entries;
    std::vector<std::string> out;
    // A folder that cannot be listed gives no sub-folders, so its model or unit is skipped without
    // a message.
    if (!kvplat::listFolder(folder + "/*", entries))
        return out;
    for (const kvplat::FolderEntry& e : entries) {
        if (e.isFolder && e.name != "." && e.name != "..")
            out.push_back(e.name);
    }
    return out;
}

// Heap copy including the terminating zero. It is made with new[] because a dye node built with
// `owns` set frees its payload with delete[].
char* copyText(const std::string& s)
{
    char* p = new char[s.size() + 1];
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

}  // namespace

// Function-local statics that are never reset. Keys keep counting across every dialog opened in
// the process: a unit folder "u" may be "u:0" in one build and "u:3" in the next, and no two keys
// made in one build share a suffix.
int& DlgManagePRDyes::UnitCounter()
{
    static int counter = 0;
    return counter;
}

int& DlgManagePRDyes::PlateDyeCounter()
{
    static int counter = 0;
    return counter;
}

DlgManagePRDyes::DlgManagePRDyes(QWidget* parent) : ThemedPopupDialog(IDD, parent)
{
    using kvui::withControlId;
    setWindowTitle(QStringLiteral("Manage Datafile Dyes"));
    setFixedSize(dlu(0, 0, 316, 186).size());

    (new QGroupBox(QStringLiteral("!Dyes in File"), this))->setGeometry(dlu(7, 7, 120, 150));
    withControlId(new QListWidget(this), IDC_LIST)->setGeometry(dlu(13, 20, 108, 131));
    (new QGroupBox(QStringLiteral("!Available Dyes"), this))->setGeometry(dlu(189, 7, 120, 150));
    auto* treeView = withControlId(new QTreeWidget(this), IDC_TREE);
    treeView->setGeometry(dlu(195, 20, 108, 131));
    treeView->setHeaderHidden(true);
    treeView->setColumnCount(1);

    // Each button is kept from becoming the automatic default button, and its click calls the
    // given member handler.
    auto button = [this](const char* text, int id, QRect r, void (DlgManagePRDyes::*handler)()) {
        auto* b = withControlId(new QPushButton(QString::fromLatin1(text), this), id);
        b->setAutoDefault(false);
        b->setGeometry(r);
        QObject::connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        return b;
    };
    button("<-- Import Dye", IDC_IMPORT, dlu(131, 60, 54, 14), &DlgManagePRDyes::OnImportDye);
    button("Remove Dye", IDC_REMOVE, dlu(131, 80, 54, 14), &DlgManagePRDyes::OnRemoveDye);
    button("OK", IDC_OK, dlu(202, 165, 50, 14), &DlgManagePRDyes::OnOK);
    button("Cancel", IDC_CANCEL, dlu(259, 165, 50, 14), &DlgManagePRDyes::OnCancel);
}

DlgManagePRDyes::~DlgManagePRDyes()
{
    // The items point at the nodes: they go first.
    tree()->clear();
}

QTreeWidget* DlgManagePRDyes::tree() const { return control<QTreeWidget>(IDC_TREE); }
QListWidget* DlgManagePRDyes::list() const { return control<QListWidget>(IDC_LIST); }

bool DlgManagePRDyes::OnInitDialog()
{
    ThemedPopupDialog::OnInitDialog();
    // Machine information set by the caller is kept. It is read from the current slot's run only
    // when it is empty and a run exists; if it stays empty, ModelFits rejects every model and the
    // tree shows only the root's children, which is none.
    if (machineInfo.empty() && curSlot().run.hasRun())
        curSlot().run.getMachInfo(machineInfo);
    FillList();
    BuildAvailable();
    FillTree();
    return true;
}

void DlgManagePRDyes::FillList()
{
    QListWidget* l = list();
    l->setUpdatesEnabled(false);
    l->clear();
    for (size_t i = 0; i < calibrations.size(); ++i)
        l->insertItem(static_cast<int>(i),
                      QString::fromStdString(calibrations[i].getDye() + ":" + calibrations[i].getPlate()));
    l->setUpdatesEnabled(true);
}

bool DlgManagePRDyes::ModelFits(const OptionMap& model, const OptionMap& machine)
{
    auto same = [&](const char* key) {
        std::string a, b;
        return model.getString(key, a) && machine.getString(key, b) && a == b;
    };
    auto colours = [](const OptionMap& m, std::string& out) {
        return m.getString("inst.ncolors", out) || m.getString("inst.nchan", out);
    };
    std::string a, b;
    // Both sides must give equal column and row counts, and a key missing on either side fails.
    // The colour count is read from inst.ncolors, else inst.nchan, on each side separately, so a
    // model with inst.ncolors "4" fits a machine that only has inst.nchan "4".
    return same("inst.ncolumns") && same("inst.nrows") && colours(model, a) && colours(machine, b) && a == b;
}

void DlgManagePRDyes::BuildAvailable()
{
    tree()->clear();  // its items point at the nodes
    available.Clear();
    available.AddNode(new Node(kRootKey, ""), true);
    // The instrument folder lies under the configured application folder, or under the platform's
    // application folder when none is configured.
    const std::string app = appPaths().appFolder.empty() ? kvplat::appDir() : appPaths().appFolder;
    const std::string instruments = app + "/instrument/";
    for (const std::string& model : subFolders(instruments)) {
        const std::string modelFolder = instruments + model;
        OptionMap opts;
        // A model whose option file fails to load, or whose geometry differs from the data file's
        // machine, is left out together with all its units.
        if (opts.loadFile((modelFolder + "/opts").c_str(), true) != 0 || !ModelFits(opts, machineInfo))
            continue;
        // Model names are keys without a counter, so a model already in the tree is reused rather
        // than added again.
        if (!available.Find(model)) {
            if (!available.AddNode(new Node(model, kRootKey), false))
                continue;
        }
        for (const std::string& unit : subFolders(modelFolder)) {
            if (unit == "dyes")
                continue;
            // Unit, plate and dye keys get a counter suffix because keys must be unique in the
            // tree, while the same unit, plate type or dye name recurs under other models and
            // units. The suffix is stripped for display.
            const std::string unitKey = unit + ":" + std::to_string(UnitCounter()++);
            auto* unitNode = new Node(unitKey, model);
            if (!available.AddNode(unitNode, false)) {
                delete unitNode;
                continue;
            }
            const std::string dyeFolder = modelFolder + "/" + unit + "/dyes/";
            for (const auto& [plateType, dyes] : FTgroupPairs(dyeFolder)) {
                const std::string plateKey = plateType + ":" + std::to_string(PlateDyeCounter()++);
                auto* plateNode = new Node(plateKey, unitKey);
                if (!available.AddNode(plateNode, false)) {
                    delete plateNode;
                    continue;
                }
                for (const std::string& dye : dyes) {
                    const std::string dyeKey = dye + ":" + std::to_string(PlateDyeCounter()++);
                    // Only dye nodes get a payload: the path of their calibration file, owned and
                    // freed by the node. OnImportDye relies on this to tell dyes from the group
                    // nodes above them.
                    auto* dyeNode =
                        new Node(dyeKey, plateKey, copyText(modelFolder + "/" + unit + "/dyes/" + dye + "_" + plateType), true);
                    if (!available.AddNode(dyeNode, false))
                        delete dyeNode;
                }
            }
        }
    }
}

void DlgManagePRDyes::FillTree()
{
    QTreeWidget* t = tree();
    t->setUpdatesEnabled(false);
    t->clear();
    // The widget was just cleared, so every stored item pointer is dangling; nulling them makes
    // each node get a new item below.
    for (auto& entry : available.index)
        entry.second->treeItem = nullptr;
    // Breadth first from the root's children; the root is not shown.
    Node* root = available.Next(true, KeyTree<std::string>::BreadthFirst);
    // Breadth-first order visits each parent before its children, so a parent's item already
    // exists when its child's item is made.
    for (Node* n = root ? available.Next(false, KeyTree<std::string>::BreadthFirst) : nullptr; n;
         n = available.Next(false, KeyTree<std::string>::BreadthFirst)) {
        const QString text = QString::fromStdString(upToColon(n->key));
        if (n->treeItem) {
            n->treeItem->setText(0, text);
            continue;
        }
        // A node whose parent has no item becomes a top-level item instead of being dropped.
        const Node* parent = available.Find(n->parentKey);
        QTreeWidgetItem* item = parent && parent->treeItem ? new QTreeWidgetItem(parent->treeItem)
                                                           : new QTreeWidgetItem(t);
        item->setText(0, text);
        // The node's address is stored in the item for OnImportDye. It stays valid only until
        // `available` is rebuilt or cleared.
        item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(n)));
        n->treeItem = item;
    }
    // Sorting by the shown name makes the order independent of the folder listing and of counter
    // values.
    t->sortItems(0, Qt::AscendingOrder);
    t->setUpdatesEnabled(true);
}

void DlgManagePRDyes::OnRemoveDye()
{
    const int row = list()->currentRow();
    // A current row alone is not enough; it must also be selected.
    if (row < 0 || row >= static_cast<int>(calibrations.size()) || !list()->item(row)->isSelected()) {
        MessageBoxf("%s", "You must first select a dye.");
        return;
    }
    const DyeCalibration& cal = calibrations[static_cast<size_t>(row)];
    // Without a plate window usage cannot be checked, so the pair is treated as in use and kept.
    if (!plateWindow || plateWindow->IsDyePairInUse(cal.getDye(), cal.getPlate())) {
        MessageBoxf("%s", "The dye is currently in use!\nIn order to remove a dye which is in use you must hit "
                          "cancel and remove all uses of the selected dye from the plate");
        return;
    }
    calibrations.erase(calibrations.begin() + row);
    FillList();
}

void DlgManagePRDyes::OnImportDye()
{
    const QTreeWidgetItem* item = tree()->currentItem();
    const Node* node = item && item->isSelected()
                           ? reinterpret_cast<const Node*>(item->data(0, Qt::UserRole).value<quintptr>())
                           : nullptr;
    // Group nodes (root, model, unit, plate type) have no payload, so only a dye leaf can be
    // imported.
    if (!node || !node->payload) {
        MessageBoxf("%s", "You must first select a dye.");
        return;
    }
    const std::string dye = upToColon(node->key);
    // The plate type comes from the parent key. For example, dye key "dyeA:7" under plate key
    // "typeB:6" gives the pair (dyeA, typeB), which must not already be in the list.
    const std::string plate = upToColon(node->parentKey);
    for (const DyeCalibration& c : calibrations) {
        if (c.getDye() == dye && c.getPlate() == plate) {
            MessageBoxf("%s", "Duplicate Dye:Plate combination already exists.\nIn order to import your current "
                              "selection you must remove any duplicate entries");
            return;
        }
    }
    DyeCalibration cal;
    if (cal.loadFile(node->payload, nullptr, true) != 0) {
        // A file that does not load is not taken into the data file.
        MessageBoxf("The dye file \"%s\" could not be read.", node->payload);
        return;
    }
    calibrations.push_back(cal);
    FillList();
}

void DlgManagePRDyes::OnOK() { done(kvui::DialogAccepted); }

void DlgManagePRDyes::OnCancel()
{
    // Emptying the set tells the caller nothing is to be copied back. Closing through reject()
    // also ends here.
    calibrations.clear();
    done(kvui::DialogRejected);
}
