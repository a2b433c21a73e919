/*
 * Edits a PropTree in place through a frame window of three stacked sections: nodes, the current
 * node's fields, and the current field's value in each record. Construction copies the whole tree
 * into saved_ by serializing and deserializing it, so Cancel can write the original back. names_
 * holds the listed node names, and node_, field_ and record_ are 0-based positions into the nodes,
 * the fields and the records. ShowNode, ShowField and ShowRecord each refresh their widgets under
 * the filling_ guard and then call the next one down. Every step and every add or remove calls
 * Apply first, so edits typed into the widgets reach the current node before the position or the
 * structure changes.
 */
#include "tools/devcensus/qt/TreeEditor.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstring>

#include "communication/utilities/StructuralUtils/KeyByteStream.h"
#include "communication/utilities/StructuralUtils/PropTree.h"
#include "ui/qt/ControlId.h"

namespace devcensus {

namespace {

// Used for new fields and shown when a node has no fields; the type combo lists types 0 through
// K_GUID in order, so a type value doubles as its item index.
constexpr int kDefaultFieldType = KeyByteStream::K_STRING;

// Compares by exact string equality; decides whether a node's parent is picked from the category
// list and whether the node may be removed.
bool IsCategoryName(const std::string& name) {
    for (const char* c : PropTree::kCategoryNames)
        if (name == c) return true;
    return false;
}

// The table rebuilt with new columns: `source(c)` names the old column whose
// values column c keeps (-1: its default, or `fill` when given).
template <class Source>
void RebuildTable(SimpleRelationalTable* table, const FieldList& fields, Source source, const char* fill) {
    // Each record's values are saved as raw byte copies before SetFields changes the column
    // layout, so the records added below can be refilled from them.
    struct Bytes {
        std::vector<std::vector<uint8_t>> values;
    };
    std::vector<Bytes> old;
    for (uint32_t r = 0; r < table->GetRecordCount(); ++r) {
        Record* record = table->GetRecord(r);
        Bytes b;
        for (uint32_t c = 0; c < record->GetValueCount(); ++c) {
            RecordValue* v = record->GetValue(c);
            // A null value or null data is saved as an empty vector, which the copy step below
            // treats as having no value.
            const auto* p = static_cast<const uint8_t*>(v ? v->Data() : nullptr);
            b.values.emplace_back(p ? std::vector<uint8_t>(p, p + v->Length()) : std::vector<uint8_t>());
        }
        old.push_back(std::move(b));
    }
    // Set before AddRecord so the records added below are laid out by the new fields.
    table->SetFields(&fields);
    for (const Bytes& b : old) {
        Record* record = table->AddRecord();
        // If AddRecord fails, the saved rows not yet re-added are dropped.
        if (!record) return;
        for (uint32_t c = 0; c < fields.GetCount(); ++c) {
            const int from = source(static_cast<int>(c));
            // The source index is checked against the row's saved count, and an empty saved value
            // leaves the new column unset, the same as a missing one.
            if (from >= 0 && static_cast<size_t>(from) < b.values.size() && !b.values[static_cast<size_t>(from)].empty()) {
                RecordValue value;
                const auto& bytes = b.values[static_cast<size_t>(from)];
                // If SetCopy fails, the column stays unset for that record.
                if (value.SetCopy(bytes.data(), static_cast<uint32_t>(bytes.size()))) record->SetValue(c, &value);
            } else if (from < 0 && fill) {
                std::vector<char> text(fill, fill + std::strlen(fill) + 1);
                record->SetValueFromText(text.data(), c);
            }
        }
    }
}

// Uses KeyByteStream::TypeName; on a nonzero return the type's decimal number is used instead,
// e.g. "7".
QString TypeName(int type) {
    char name[KeyByteStream::kTypeNameSize] = {};
    if (KeyByteStream::TypeName(name, type) != 0) return QString::number(type);
    return name;
}

}  // namespace

// Widgets are built and connected before FillNodeList and ShowNode run, because the Show methods
// write into the widget members.
TreeEditor::TreeEditor(PropTree* tree, QWidget* owner, std::function<void()> closed)
    : QWidget(owner, Qt::Window), tree_(tree), closed_(std::move(closed)) {
    setWindowTitle("Edit Tree Node");
    setObjectName("Edit Tree Node");
    // saved_ takes the same show-hidden setting, and its content comes through
    // Serialize/Deserialize, so later edits to tree_ leave it as it was.
    saved_ = std::make_unique<PropTree>(tree->GetShowHidden());
    uint32_t length = 0;
    if (const uint8_t* bytes = tree->Serialize(&length)) saved_->Deserialize(bytes, length);

    // The inner widget carries control id 141; the outer layout's zero margins let it fill the
    // window.
    auto* dialog = kvui::withControlId(new QWidget(this), 141);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(dialog);
    auto* column = new QVBoxLayout(dialog);

    // Builds a narrow read-only box that shows "n of m".
    auto counter = [](QWidget* parent, int id) {
        auto* e = kvui::withControlId(new QLineEdit(parent), id);
        e->setReadOnly(true);
        e->setMaximumWidth(70);
        return e;
    };
    // Starts with the range 1..1; the Show methods raise the maximum to the current count.
    auto spin = [](QWidget* parent, int id) {
        auto* s = kvui::withControlId(new QSpinBox(parent), id);
        s->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        s->setMaximumWidth(30);
        s->setMinimum(1);
        s->setMaximum(1);
        return s;
    };

    // Node details.
    auto* nodeGroup = kvui::withControlId(new QGroupBox("Node Details:", dialog), 1052);
    auto* ng = new QGridLayout(nodeGroup);
    nodeCounter_ = counter(nodeGroup, ed::kNodeCounter);
    nodeSpin_ = spin(nodeGroup, ed::kNodeSpin);
    nodeName_ = kvui::withControlId(new QComboBox(nodeGroup), ed::kNodeName);
    nodeName_->setEditable(true);
    parent_ = kvui::withControlId(new QComboBox(nodeGroup), ed::kNodeParent);
    ng->addWidget(new QLabel("Node Description:", nodeGroup), 0, 2);
    ng->addWidget(new QLabel("Node Parent:", nodeGroup), 0, 3);
    ng->addWidget(nodeCounter_, 1, 0);
    ng->addWidget(nodeSpin_, 1, 1);
    ng->addWidget(nodeName_, 1, 2);
    ng->addWidget(parent_, 1, 3);
    // Read and hidden-read are radio buttons with the same parent, so auto-exclusivity lets at
    // most one be checked; the other flags are independent checkboxes.
    auto* flags = new QGridLayout;
    read_ = kvui::withControlId(new QRadioButton("R", nodeGroup), ed::kRead);
    hiddenRead_ = kvui::withControlId(new QRadioButton("DR", nodeGroup), ed::kHiddenRead);
    write_ = kvui::withControlId(new QCheckBox("W", nodeGroup), ed::kWrite);
    execute_ = kvui::withControlId(new QCheckBox("E", nodeGroup), ed::kExecute);
    hiddenWrite_ = kvui::withControlId(new QCheckBox("DW", nodeGroup), ed::kHiddenWrite);
    hiddenExecute_ = kvui::withControlId(new QCheckBox("DE", nodeGroup), ed::kHiddenExecute);
    file_ = kvui::withControlId(new QCheckBox("File", nodeGroup), ed::kFile);
    flags->addWidget(read_, 0, 0);
    flags->addWidget(write_, 0, 1);
    flags->addWidget(execute_, 0, 2);
    flags->addWidget(file_, 0, 3);
    flags->addWidget(hiddenRead_, 1, 0);
    flags->addWidget(hiddenWrite_, 1, 1);
    flags->addWidget(hiddenExecute_, 1, 2);
    ng->addLayout(flags, 2, 2, 1, 2);
    auto* nodeButtons = new QHBoxLayout;
    auto* addNode = kvui::withControlId(new QPushButton("Add Node", nodeGroup), ed::kAddNode);
    removeNode_ = kvui::withControlId(new QPushButton("Remove Node", nodeGroup), ed::kRemoveNode);
    nodeButtons->addWidget(addNode);
    nodeButtons->addWidget(removeNode_);
    ng->addLayout(nodeButtons, 3, 2, 1, 2);
    column->addWidget(nodeGroup);

    // Field details.
    auto* fieldGroup = kvui::withControlId(new QGroupBox("Field Details:", dialog), 1053);
    auto* fg = new QGridLayout(fieldGroup);
    fieldCounter_ = counter(fieldGroup, ed::kFieldCounter);
    fieldSpin_ = spin(fieldGroup, ed::kFieldSpin);
    fieldName_ = kvui::withControlId(new QComboBox(fieldGroup), ed::kFieldName);
    fieldName_->setEditable(true);
    fieldType_ = kvui::withControlId(new QComboBox(fieldGroup), ed::kFieldType);
    // The item index equals the type value; ShowField and Apply rely on this.
    for (int t = 0; t <= KeyByteStream::K_GUID; ++t) fieldType_->addItem(TypeName(t));
    fg->addWidget(new QLabel("Field Description:", fieldGroup), 0, 2);
    fg->addWidget(new QLabel("Field Type:", fieldGroup), 0, 3);
    fg->addWidget(fieldCounter_, 1, 0);
    fg->addWidget(fieldSpin_, 1, 1);
    fg->addWidget(fieldName_, 1, 2);
    fg->addWidget(fieldType_, 1, 3);
    auto* fieldButtons = new QHBoxLayout;
    addField_ = kvui::withControlId(new QPushButton("Add Field", fieldGroup), ed::kAddField);
    removeField_ = kvui::withControlId(new QPushButton("Remove Field", fieldGroup), ed::kRemoveField);
    fieldButtons->addWidget(addField_);
    fieldButtons->addWidget(removeField_);
    fg->addLayout(fieldButtons, 2, 2, 1, 2);
    column->addWidget(fieldGroup);

    // Record details.
    auto* recordGroup = kvui::withControlId(new QGroupBox("Record Details:", dialog), 1054);
    auto* rg = new QGridLayout(recordGroup);
    recordCounter_ = counter(recordGroup, ed::kRecordCounter);
    recordSpin_ = spin(recordGroup, ed::kRecordSpin);
    recordValue_ = kvui::withControlId(new QComboBox(recordGroup), ed::kRecordValue);
    recordValue_->setEditable(true);
    rg->addWidget(new QLabel("Record Value:", recordGroup), 0, 2);
    rg->addWidget(recordCounter_, 1, 0);
    rg->addWidget(recordSpin_, 1, 1);
    rg->addWidget(recordValue_, 1, 2, 1, 2);
    auto* recordButtons = new QHBoxLayout;
    addRecord_ = kvui::withControlId(new QPushButton("Add Record(s)", recordGroup), ed::kAddRecord);
    removeRecord_ = kvui::withControlId(new QPushButton("Remove Record", recordGroup), ed::kRemoveRecord);
    recordButtons->addWidget(addRecord_);
    recordButtons->addWidget(removeRecord_);
    rg->addLayout(recordButtons, 2, 2, 1, 2);
    column->addWidget(recordGroup);

    auto* end = new QHBoxLayout;
    auto* ok = kvui::withControlId(new QPushButton("OK", dialog), ed::kOk);
    auto* cancel = kvui::withControlId(new QPushButton("Cancel", dialog), ed::kCancel);
    end->addStretch();
    end->addWidget(ok);
    end->addWidget(cancel);
    end->addStretch();
    column->addLayout(end);
    // 290 x 250 dialog units.
    resize(440, 410);

    QObject::connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { Cancel(); });
    QObject::connect(addNode, &QPushButton::clicked, this, [this] { AddNode(); });
    QObject::connect(removeNode_, &QPushButton::clicked, this, [this] { RemoveNode(); });
    QObject::connect(addField_, &QPushButton::clicked, this, [this] { AddField(); });
    QObject::connect(removeField_, &QPushButton::clicked, this, [this] { RemoveField(); });
    QObject::connect(addRecord_, &QPushButton::clicked, this, [this] { AddRecord(); });
    QObject::connect(removeRecord_, &QPushButton::clicked, this, [this] { RemoveRecord(); });
    // Spin values set by the Show methods would otherwise re-enter StepNode, which calls Apply and
    // redisplays; filling_ blocks that.
    QObject::connect(nodeSpin_, &QSpinBox::valueChanged, this, [this](int v) {
        if (!filling_) StepNode(v);
    });
    QObject::connect(fieldSpin_, &QSpinBox::valueChanged, this, [this](int v) {
        if (!filling_) StepField(v);
    });
    QObject::connect(recordSpin_, &QSpinBox::valueChanged, this, [this](int v) {
        if (!filling_) StepRecord(v);
    });
    // Typing in the editable box rewrites the selected item's text, so the item and currentText
    // agree until Apply reads the name.
    QObject::connect(nodeName_, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (!filling_ && nodeName_->currentIndex() >= 0) nodeName_->setItemText(nodeName_->currentIndex(), text);
    });
    QObject::connect(fieldName_, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (!filling_ && fieldName_->currentIndex() >= 0) fieldName_->setItemText(fieldName_->currentIndex(), text);
    });

    // Builds the node list first; ShowNode then chains to ShowField and ShowRecord.
    FillNodeList();
    ShowNode();
}

TreeEditor::~TreeEditor() = default;

// Looks the node up by name on every call, because Apply may replace the node object with a
// renamed copy; returns null when names_ is empty or node_ is out of range.
PropTreeNode* TreeEditor::CurrentNode() {
    if (node_ < 0 || node_ >= static_cast<int>(names_.size())) return nullptr;
    return tree_->Nodes().FindByName(names_[static_cast<size_t>(node_)].c_str());
}

// Calls NextNode with 1 for the first node and 0 after that, walking breadth-first; nodes whose
// parent is the root are skipped, and the root is kept. Example: root R with children A and B,
// whose children are x and y, gives R, x, y.
void TreeEditor::FillNodeList() {
    names_.clear();
    const char* root = tree_->Nodes().RootName();
    if (!root) return;
    const std::string first = root;
    for (PropTreeNode* n = tree_->NextNode(1, PropNodeList::kBreadthFirst, nullptr); n;
         n = tree_->NextNode(0, PropNodeList::kBreadthFirst, nullptr)) {
        if (n->GetName() != first && first == n->GetParentName()) continue;
        names_.push_back(n->GetName());
    }
    // Resets the selection to the first listed node.
    node_ = 0;
}

void TreeEditor::ShowNode() {
    filling_ = true;
    const int count = static_cast<int>(names_.size());
    nodeName_->clear();
    for (const std::string& n : names_) nodeName_->addItem(QString::fromStdString(n));
    // The maximum stays at least 1 to match the spin minimum; with no nodes the spin shows 1 and
    // the counter shows "0 of 0".
    nodeSpin_->setMaximum(count > 0 ? count : 1);
    nodeSpin_->setValue(node_ + 1);
    // For example, node_ 2 with five names shows "3 of 5".
    nodeCounter_->setText(count ? QString("%1 of %2").arg(node_ + 1).arg(count) : QString("0 of 0"));
    PropTreeNode* node = CurrentNode();
    parent_->clear();
    if (node) {
        nodeName_->setCurrentIndex(node_);
        const uint8_t f = node->GetFlags();
        read_->setChecked((f & propflags::kRead) != 0);
        // Hidden-read shows as checked only when kRead is clear, since both radios cannot be
        // checked.
        hiddenRead_->setChecked((f & propflags::kRead) == 0 && (f & propflags::kHiddenRead) != 0);
        // Qt does not let an exclusive radio button be unchecked, so exclusivity is turned off
        // briefly to clear both when the node has neither flag.
        if (!read_->isChecked() && !hiddenRead_->isChecked()) {
            read_->setAutoExclusive(false);
            hiddenRead_->setAutoExclusive(false);
            read_->setChecked(false);
            hiddenRead_->setChecked(false);
            read_->setAutoExclusive(true);
            hiddenRead_->setAutoExclusive(true);
        }
        write_->setChecked((f & propflags::kWrite) != 0);
        execute_->setChecked((f & propflags::kExecute) != 0);
        file_->setChecked((f & propflags::kFile) != 0);
        hiddenWrite_->setChecked((f & propflags::kHiddenWrite) != 0);
        hiddenExecute_->setChecked((f & propflags::kHiddenExecute) != 0);
        const std::string parent = node->GetParentName();
        // A node under a category gets the category list as parent choices and can be removed; any
        // other node shows its own parent only, with removal disabled.
        if (IsCategoryName(parent)) {
            for (const char* c : PropTree::kCategoryNames) parent_->addItem(c);
            parent_->setCurrentText(QString::fromStdString(parent));
            removeNode_->setEnabled(true);
        } else {
            parent_->addItem(QString::fromStdString(parent));
            removeNode_->setEnabled(false);
        }
    }
    // Changing the node resets the field and record positions to the first.
    field_ = 0;
    record_ = 0;
    filling_ = false;
    ShowField();
}

void TreeEditor::ShowField() {
    filling_ = true;
    PropTreeNode* node = CurrentNode();
    SimpleRelationalTable* table = node ? node->GetTable() : nullptr;
    const int fields = table ? static_cast<int>(table->GetFields()->GetCount()) : 0;
    fieldName_->clear();
    for (int i = 0; i < fields; ++i) fieldName_->addItem(table->GetFields()->GetField(static_cast<uint32_t>(i))->GetName());
    // Clamps the position to the last field, e.g. field_ 3 with two fields becomes 1; with no
    // fields it becomes 0.
    if (field_ >= fields) field_ = fields > 0 ? fields - 1 : 0;
    fieldSpin_->setMaximum(fields > 0 ? fields : 1);
    fieldSpin_->setValue(field_ + 1);
    fieldCounter_->setText(fields ? QString("%1 of %2").arg(field_ + 1).arg(fields) : QString("0 of 0"));
    if (fields) {
        fieldName_->setCurrentIndex(field_);
        // Selects the type item by type value, which equals its index.
        fieldType_->setCurrentIndex(table->GetFields()->GetField(static_cast<uint32_t>(field_))->GetType());
    } else {
        fieldType_->setCurrentIndex(kDefaultFieldType);
    }
    // Adding a field needs a node, and removing one needs at least one field.
    addField_->setEnabled(node != nullptr);
    removeField_->setEnabled(fields > 0);
    filling_ = false;
    ShowRecord();
}

// Each combo item is the current field's value in one record, as text, so stepping the record spin
// moves down one column.
void TreeEditor::ShowRecord() {
    filling_ = true;
    PropTreeNode* node = CurrentNode();
    SimpleRelationalTable* table = node ? node->GetTable() : nullptr;
    const int fields = table ? static_cast<int>(table->GetFields()->GetCount()) : 0;
    const int records = table ? static_cast<int>(table->GetRecordCount()) : 0;
    recordValue_->clear();
    // With no fields there is no column to read, and the combo stays empty.
    if (fields) {
        for (int r = 0; r < records; ++r) {
            std::string text;
            table->GetRecord(static_cast<uint32_t>(r))->GetValueAsText(text, static_cast<uint32_t>(field_));
            recordValue_->addItem(QString::fromStdString(text));
        }
    }
    if (record_ >= records) record_ = records > 0 ? records - 1 : 0;
    recordSpin_->setMaximum(records > 0 ? records : 1);
    recordSpin_->setValue(record_ + 1);
    recordCounter_->setText(records ? QString("%1 of %2").arg(record_ + 1).arg(records) : QString("0 of 0"));
    if (records && fields) recordValue_->setCurrentIndex(record_);
    // Records can be added only once the node has a field.
    addRecord_->setEnabled(fields > 0);
    removeRecord_->setEnabled(records > 0);
    filling_ = false;
}

// Writes the current widget state into the current node in this order: flags, field name and type,
// the current record's value, then the node's name and parent.
void TreeEditor::Apply() {
    PropTreeNode* node = CurrentNode();
    if (!node) return;
    const std::string name = nodeName_->currentText().toStdString();
    const std::string parent = parent_->currentText().toStdString();
    // The kCategory bit is kept from the node, and every other bit comes from the widgets, so an
    // unchecked box clears its flag.
    uint8_t flags = node->GetFlags() & propflags::kCategory;
    if (read_->isChecked()) flags |= propflags::kRead;
    if (hiddenRead_->isChecked()) flags |= propflags::kHiddenRead;
    if (write_->isChecked()) flags |= propflags::kWrite;
    if (execute_->isChecked()) flags |= propflags::kExecute;
    if (file_->isChecked()) flags |= propflags::kFile;
    if (hiddenWrite_->isChecked()) flags |= propflags::kHiddenWrite;
    if (hiddenExecute_->isChecked()) flags |= propflags::kHiddenExecute;
    node->SetFlags(flags);

    // Field name and type, then the current record's value.
    SimpleRelationalTable* table = node->GetTable();
    const uint32_t fields = table->GetFields()->GetCount();
    if (fields && static_cast<uint32_t>(field_) < fields) {
        FieldDef* field = table->GetFields()->GetField(static_cast<uint32_t>(field_));
        const std::string fieldName = fieldName_->currentText().toStdString();
        // An empty name leaves the field's name as it was.
        if (!fieldName.empty() && fieldName != field->GetName()) field->SetName(fieldName.c_str());
        const int type = fieldType_->currentIndex();
        if (type >= 0 && type != field->GetType()) {
            // Values of the old type do not fit the new one: the column
            // starts again from the new type's default.
            FieldList changed;
            changed.Assign(*table->GetFields());
            changed.SetFieldType(type, static_cast<uint32_t>(field_));
            const int at = field_;
            // Only the retyped column maps to -1 and gets no fill; e.g. with field_ 1 of 3, new
            // columns 0 and 2 keep old 0 and 2.
            RebuildTable(table, changed, [at](int c) { return c == at ? -1 : c; }, nullptr);
        }
        // Read after any rebuild, so after a type change the combo's text is compared with the new
        // default and written in the new type.
        Record* record = table->GetRecord(static_cast<uint32_t>(record_));
        if (record && table->GetRecordCount()) {
            std::string old;
            record->GetValueAsText(old, static_cast<uint32_t>(field_));
            const std::string text = recordValue_->currentText().toStdString();
            if (text != old) {
                // SetValueFromText gets a writable, NUL-terminated copy of the text.
                std::vector<char> buffer(text.begin(), text.end());
                buffer.push_back('\0');
                record->SetValueFromText(buffer.data(), static_cast<uint32_t>(field_));
            }
        }
    }

    // A new name or parent: the node is replaced by a renamed copy.
    if (name.empty() || (name == node->GetName() && parent == node->GetParentName())) return;
    // Renaming onto a name already in the tree stops here, but the flag and field edits above
    // remain applied.
    if (name != node->GetName() && tree_->Nodes().FindByName(name.c_str())) return;
    const std::string oldName = node->GetName();
    // Position 0 is the root, the first name FillNodeList lists.
    if (node_ == 0) {
        // The first node: the tree is rebuilt around the renamed root.
        std::vector<std::unique_ptr<PropTreeNode>> copies;
        // Copies every node in breadth-first order and moves the old name's children to the new
        // name.
        for (PropTreeNode* n = tree_->NextNode(1, PropNodeList::kBreadthFirst, nullptr); n;
             n = tree_->NextNode(0, PropNodeList::kBreadthFirst, nullptr)) {
            auto copy = std::make_unique<PropTreeNode>();
            copy->Assign(*n);
            if (oldName == copy->GetParentName()) copy->SetParentName(name.c_str());
            copies.push_back(std::move(copy));
        }
        if (copies.empty()) return;
        // The first copy becomes the root under the new name, with an empty parent.
        copies[0]->SetName(name.c_str());
        copies[0]->SetParentName("");
        // Add's second argument is 1 only for the root copy; a copy leaves its unique_ptr only
        // when Add succeeds, and otherwise it is freed with copies.
        tree_->Nodes().DeleteAll();
        for (size_t i = 0; i < copies.size(); ++i)
            if (tree_->Nodes().Add(copies[i].get(), i == 0 ? 1 : 0)) copies[i].release();
    } else {
        auto copy = std::make_unique<PropTreeNode>();
        copy->Assign(*node);
        copy->SetName(name.c_str());
        copy->SetParentName(parent.c_str());
        // The old node is removed before the renamed copy is added; on failure the copy is freed.
        tree_->Nodes().Remove(oldName.c_str());
        if (tree_->Nodes().Add(copy.get(), 0)) copy.release();
    }
    // The new name is stored so CurrentNode finds the renamed node.
    names_[static_cast<size_t>(node_)] = name;
}

// Out-of-range positions return before Apply, so nothing is committed for them.
void TreeEditor::StepNode(int position) {
    if (position < 1 || position > static_cast<int>(names_.size())) return;
    Apply();
    node_ = position - 1;
    ShowNode();
}

void TreeEditor::StepField(int position) {
    PropTreeNode* node = CurrentNode();
    // The upper bound is the current node's field count.
    if (!node || position < 1 || position > static_cast<int>(node->GetTable()->GetFields()->GetCount())) return;
    Apply();
    field_ = position - 1;
    ShowField();
}

void TreeEditor::StepRecord(int position) {
    PropTreeNode* node = CurrentNode();
    if (!node || position < 1 || position > static_cast<int>(node->GetTable()->GetRecordCount())) return;
    Apply();
    record_ = position - 1;
    ShowRecord();
}

// After Apply, the current flag boxes become the new node's flags, with R forced on unless DR is
// checked. Names start at "Add Node n+1" for n listed names and count up past any name in use;
// e.g. with four names and "Add Node 5" taken, the name is "Add Node 6".
void TreeEditor::AddNode() {
    Apply();
    if (!hiddenRead_->isChecked()) read_->setChecked(true);
    uint8_t flags = 0;
    if (read_->isChecked()) flags |= propflags::kRead;
    if (hiddenRead_->isChecked()) flags |= propflags::kHiddenRead;
    if (write_->isChecked()) flags |= propflags::kWrite;
    if (execute_->isChecked()) flags |= propflags::kExecute;
    if (file_->isChecked()) flags |= propflags::kFile;
    if (hiddenWrite_->isChecked()) flags |= propflags::kHiddenWrite;
    if (hiddenExecute_->isChecked()) flags |= propflags::kHiddenExecute;
    int number = static_cast<int>(names_.size()) + 1;
    std::string name;
    do {
        name = "Add Node " + std::to_string(number++);
    } while (tree_->Nodes().FindByName(name.c_str()));
    auto node = std::make_unique<PropTreeNode>();
    node->SetName(name.c_str());
    node->SetParentName("Functions");
    node->SetFlags(flags);
    // If Add fails, the unique_ptr frees the node and the editor stays unchanged.
    if (!tree_->Nodes().Add(node.get(), 0)) return;
    node.release();
    names_.push_back(name);
    node_ = static_cast<int>(names_.size()) - 1;
    ShowNode();
}

// Removes only a non-root node whose parent is a category, the same rule that enables the button;
// afterward the position is clamped to the new last name.
void TreeEditor::RemoveNode() {
    Apply();
    PropTreeNode* node = CurrentNode();
    if (!node || node_ == 0 || !IsCategoryName(node->GetParentName())) return;
    tree_->Nodes().Remove(names_[static_cast<size_t>(node_)].c_str());
    names_.erase(names_.begin() + node_);
    if (node_ >= static_cast<int>(names_.size())) node_ = static_cast<int>(names_.size()) - 1;
    ShowNode();
}

// Appends a field of the default type to a copy of the field list; the rebuild keeps the existing
// columns and fills the new one with the text "recordvalue" in every record. The new field is then
// selected.
void TreeEditor::AddField() {
    Apply();
    PropTreeNode* node = CurrentNode();
    if (!node) return;
    SimpleRelationalTable* table = node->GetTable();
    FieldList fields;
    fields.Assign(*table->GetFields());
    FieldDef field;
    field.SetName("FieldtoADD");
    field.SetTypeWithPresets(kDefaultFieldType);
    fields.AddField(&field);
    const int added = static_cast<int>(fields.GetCount()) - 1;
    RebuildTable(table, fields, [added](int c) { return c == added ? -1 : c; }, "recordvalue");
    field_ = added;
    ShowField();
}

// Maps each new column to the old one it replaces: columns below the removed index keep theirs,
// and later ones shift down. E.g. removing 1 of 3 gives new 0 from old 0 and new 1 from old 2.
void TreeEditor::RemoveField() {
    Apply();
    PropTreeNode* node = CurrentNode();
    if (!node) return;
    SimpleRelationalTable* table = node->GetTable();
    if (static_cast<uint32_t>(field_) >= table->GetFields()->GetCount()) return;
    FieldList fields;
    fields.Assign(*table->GetFields());
    fields.RemoveField(static_cast<uint32_t>(field_));
    const int removed = field_;
    RebuildTable(table, fields, [removed](int c) { return c < removed ? c : c + 1; }, nullptr);
    ShowField();
}

// The new record copies the last record's values; with no records yet it keeps whatever AddRecord
// gives. Needs at least one field, and selects the new last record.
void TreeEditor::AddRecord() {
    Apply();
    PropTreeNode* node = CurrentNode();
    if (!node || node->GetTable()->GetFields()->GetCount() == 0) return;
    SimpleRelationalTable* table = node->GetTable();
    const uint32_t count = table->GetRecordCount();
    Record* last = count ? table->GetRecord(count - 1) : nullptr;
    Record* added = table->AddRecord();
    if (added && last) added->Assign(*last);
    record_ = static_cast<int>(table->GetRecordCount()) - 1;
    ShowRecord();
}

// ShowRecord clamps record_ when the last record was removed.
void TreeEditor::RemoveRecord() {
    Apply();
    PropTreeNode* node = CurrentNode();
    if (!node || static_cast<uint32_t>(record_) >= node->GetTable()->GetRecordCount()) return;
    node->GetTable()->RemoveRecord(static_cast<uint32_t>(record_));
    ShowRecord();
}

// Applies pending widget edits before closing, so they are kept.
void TreeEditor::Ok() {
    Apply();
    Close(true);
}

void TreeEditor::Cancel() { Close(false); }

// closing_ makes this run once, so closed_ is called once even when closeEvent follows OK. Cancel
// deserializes the snapshot back into tree_. The window is hidden, not deleted.
void TreeEditor::Close(bool keep) {
    if (closing_) return;
    closing_ = true;
    if (!keep && saved_) {
        uint32_t length = 0;
        if (const uint8_t* bytes = saved_->Serialize(&length)) tree_->Deserialize(bytes, length);
    }
    hide();
    if (closed_) closed_();
}

// When Close has already run, closing_ is set and the event is only accepted.
void TreeEditor::closeEvent(QCloseEvent* event) {
    // Closing the frame keeps the edits made so far, as OK does.
    if (!closing_) Ok();
    event->accept();
}

}  // namespace devcensus
