// Dialog control ids kept as each widget's objectName, so code and tests find
// a control by the id of the old dialog resource ("1000").
#pragma once

#include <QString>
#include <QWidget>

namespace kvui {

// Gives `w` the id (its objectName becomes the decimal id) and returns it.
template <class W>
W* withControlId(W* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
}
void setControlId(QWidget* w, int id);
// The widget's id; -1 when its objectName is not a decimal id.
int controlId(const QWidget* w);
// The control of that id below `root` (depth first, root excluded); nullptr
// when none.
QWidget* findControl(const QWidget* root, int id);
template <class T>
T* findControl(const QWidget* root, int id) {
    return dynamic_cast<T*>(findControl(root, id));
}

}  // namespace kvui
