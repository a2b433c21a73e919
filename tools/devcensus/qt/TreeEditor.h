// The property-tree editor of the DEBUG menu (dialog 141 in a frame window
// "Edit Tree Node"): steps through the nodes of a tree (the first node and
// every node below the four category nodes), edits a node's name, parent
// and flags, its fields (name and type) and the values of its records, adds
// and removes nodes, fields and records. OK keeps the edits; Cancel puts
// back the copy of the tree taken when the editor opened. Closing calls the
// closed callback (the main window then shows the tree).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

class PropTree;
class PropTreeNode;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QCheckBox;
class QRadioButton;

namespace devcensus {

namespace ed {
constexpr int kNodeCounter = 1058, kNodeSpin = 1055, kNodeName = 1057, kNodeParent = 1059;
constexpr int kRead = 1078, kHiddenRead = 1080, kWrite = 1073, kExecute = 1074;
constexpr int kHiddenWrite = 1076, kHiddenExecute = 1077, kFile = 1082;
constexpr int kAddNode = 1060, kRemoveNode = 1061;
constexpr int kFieldCounter = 1063, kFieldSpin = 1056, kFieldName = 1062, kFieldType = 1064;
constexpr int kAddField = 1065, kRemoveField = 1066;
constexpr int kRecordCounter = 1069, kRecordSpin = 1067, kRecordValue = 1068;
constexpr int kAddRecord = 1071, kRemoveRecord = 1072;
constexpr int kOk = 1, kCancel = 2;
}  // namespace ed

class TreeEditor : public QWidget {
public:
    // Edits `tree` (not owned); `closed` runs once when the editor closes.
    TreeEditor(PropTree* tree, QWidget* owner, std::function<void()> closed);
    ~TreeEditor() override;

    void Ok();
    void Cancel();
    void AddNode();
    void RemoveNode();
    void AddField();
    void RemoveField();
    void AddRecord();
    void RemoveRecord();
    // Steps a counter (1-based position); steps outside 1..m are ignored.
    void StepNode(int position);
    void StepField(int position);
    void StepRecord(int position);

    // The names of the edited nodes, in list order.
    std::vector<std::string> NodeNames() const { return names_; }
    PropTreeNode* CurrentNode();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FillNodeList();
    void ShowNode();
    void ShowField();
    void ShowRecord();
    void Apply();
    void Close(bool keep);

    PropTree* tree_;
    std::unique_ptr<PropTree> saved_;
    std::function<void()> closed_;
    bool closing_ = false;
    std::vector<std::string> names_;
    int node_ = 0, field_ = 0, record_ = 0;  // 0-based
    bool filling_ = false;

    QLineEdit* nodeCounter_;
    QSpinBox* nodeSpin_;
    QComboBox* nodeName_;
    QComboBox* parent_;
    QRadioButton* read_;
    QRadioButton* hiddenRead_;
    QCheckBox* write_;
    QCheckBox* execute_;
    QCheckBox* hiddenWrite_;
    QCheckBox* hiddenExecute_;
    QCheckBox* file_;
    QPushButton* removeNode_;
    QLineEdit* fieldCounter_;
    QSpinBox* fieldSpin_;
    QComboBox* fieldName_;
    QComboBox* fieldType_;
    QPushButton* addField_;
    QPushButton* removeField_;
    QLineEdit* recordCounter_;
    QSpinBox* recordSpin_;
    QComboBox* recordValue_;
    QPushButton* addRecord_;
    QPushButton* removeRecord_;
};

}  // namespace devcensus
